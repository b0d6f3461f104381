#pragma once

#include <openssl/evp.h>

// While it lives, the crypto library refuses MD5 as it does on a computer held to approved
// algorithms only: its default properties ask for such algorithms, which none of its loaded
// providers offers for MD5.
class RefusedMd5
{
public:
    RefusedMd5() { EVP_set_default_properties(nullptr, "fips=yes"); }
    ~RefusedMd5() { EVP_set_default_properties(nullptr, ""); }
    RefusedMd5(const RefusedMd5&) = delete;
    RefusedMd5& operator=(const RefusedMd5&) = delete;
};

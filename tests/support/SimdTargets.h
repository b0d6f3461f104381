#pragma once

#include <hwy/targets.h>

#include <QString>

#include <functional>

// Runs body once for every SIMD target this machine supports and the program was built
// for (the widest first), with dispatch forced to it; the machine's own choice is back
// afterwards. Header-only: only tests that link the SIMD library include it.
inline void forEachSimdTarget(const std::function<void(const QString& target)>& body)
{
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        body(QString::fromLatin1(hwy::TargetName(target)));
    }
    hwy::SetSupportedTargetsForTest(0);
}

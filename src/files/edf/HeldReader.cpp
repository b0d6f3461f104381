/*
 * Opens only a lease that was granted; a failed open empties it.
 */
#include "files/edf/HeldReader.h"

#include "files/edf/EDFReader.h"

HeldReader::HeldReader(const QString& path, const QString& key)
    : lease(EDFReaderDepo::Instance()->lease(path, key))
{
    if (lease && !lease->open())
        lease.release();
}

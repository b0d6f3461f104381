/*
 * Sets the temporary folder from the system's temporary path at construction.
 */
#include "files/tdf/EDFConverter.h"

#include "core/files/FileUtilities.h"

#include <QDir>

EDFConverter::EDFConverter(QObject* parent)
    : QObject(parent), m_temporaryFolder(FileUtilities::FolderSlash(QDir::tempPath()))
{
}

#include "files/edf/EDFReaderDepo.h"

#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"

#include <QDebug>

#include <cmath>
#include <memory>

EDFReaderDepo::EDFReaderDepo(QObject* parent) : QObject(parent) {}

EDFReaderDepo* EDFReaderDepo::Instance()
{
    static EDFReaderDepo* depo = new EDFReaderDepo(nullptr);
    return depo;
}

EDFReader* EDFReaderDepo::reader(QString path, QString key)
{
    EDFReader*& reader = readers[path];
    if (!reader)
        reader = new EDFReader(path, nullptr);
    QStringList& keys = owners[path];
    if (!keys.contains(key))
        keys.append(key);
    return reader;
}

void EDFReaderDepo::close(QString path, QString key)
{
    if (!readers.contains(path))
        return;
    auto keys = owners.find(path);
    if (keys != owners.end()) {
        keys->removeOne(key);
        if (!keys->isEmpty())
            return;
    }
    drop(path);
}

void EDFReaderDepo::drop(const QString& path)
{
    EDFReader* reader = readers.take(path);
    owners.remove(path);
    close(reader);
    if (reader) {
        // Never destroyed: two holders sharing one key may still ask it, and then get
        // failures only. It keeps nothing bulky and belongs to the cache from now on.
        reader->retire();
        reader->setParent(this);
    }
}

void EDFReaderDepo::closeEvery(QString path)
{
    const QStringList keys = owners.value(path);
    for (const QString& key : keys)
        close(path, key);
    // A path whose owner list is already empty still holds its reader.
    if (readers.contains(path))
        drop(path);
}

void EDFReaderDepo::closeAll()
{
    const QStringList paths = readers.keys();
    for (const QString& path : paths)
        drop(path);
    owners.clear();
}

QStringList EDFReaderDepo::openedFiles() const
{
    return readers.keys();
}

EDFReader* EDFReaderDepo::openedReader(const QString& path) const
{
    EDFReader* reader = readers.value(path);
    return reader && reader->isFileOpened() ? reader : nullptr;
}

void EDFReaderDepo::close(EDFReader* reader)
{
    if (reader)
        reader->close();
}

bool EDFReaderDepo::resave(QString from, QString to)
{
    // The file may be open in a viewer, and the layer gives out one handle per path.
    std::unique_ptr<EDFReader> own;
    EDFReader* source = Instance()->openedReader(from);
    if (!source) {
        own = std::make_unique<EDFReader>(from);
        if (!own->open())
            return false;
        source = own.get();
    }
    const QStringList names = source->getChannelNames();
    const float rate = source->samplingRate();
    const int perRecord = int(rate);
    const int seconds = int(std::ceil(source->getSeconds()));
    bool written = false;
    {
        EDFWriter writer(to, names, perRecord, {}, {});
        if (!writer.isFileOpen()) {
            qDebug().noquote() << "EDFReaderDepo: resave failed," << writer.errorString();
        } else {
            writer.setPatientInfo(source->patientInfo());
            QList<QList<float>> block(names.size());
            for (int i = 0; i < seconds; ++i) {
                for (int c = 0; c < names.size(); ++c)
                    block[c] = source->getChannelDataFloat(unsigned(c), qint64(i * double(rate)),
                                                           perRecord);
                writer.writeData(block);
                written = true;
            }
            writer.close(true);
        }
    }
    if (own)
        own->close();
    return written;
}

/*
 * Turns montage XML into a channel list and back. Loading is one forward pass of a stream reader:
 * the constructor and reload both hand their own object to the static read, which adds to what the
 * list already holds. Saving runs from save through saveAs to saveAsString, which builds the whole
 * text in memory before it is written out.
 */
#include "signal/channels/MontageList.h"

#include <QDebug>
#include <QFile>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

const QString MontageElement = QStringLiteral("Montage");
const QString ChannelElement = QStringLiteral("Channel");

// Keeps six significant digits and a decimal point whatever the locale: 0.123456789 becomes
// 0.123457, and 1234567 becomes 1.23457e+06, a form doubleValue can read back.
QString numberText(double value)
{
    return QString::number(value, 'g', 6);
}

// 0 for text that is not a whole number within 32 bits.
int intValue(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// Text that is not a number gives 0, not the member's default: a scale of "x" is read as 0, while
// a missing scale stays 1.
double doubleValue(QStringView text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0;
}

// Starts from the defaults of MontageChannel and overwrites only what the element carries; unknown
// attributes are passed over. Aliases write the same member in document order, so LP="30" followed
// by LPF="40" ends as 40.
MontageChannel readChannel(const QXmlStreamAttributes& attributes)
{
    MontageChannel channel;
    for (const QXmlStreamAttribute& attribute : attributes) {
        // The key is lowered once here, so the literals compared below must be all lower case to
        // match.
        const QString key = attribute.name().toString().toLower();
        const QStringView value = attribute.value();
        if (key == u"name")
            channel.name = value.toString();
        else if (key == u"g1")
            channel.g1 = intValue(value);
        else if (key == u"g2")
            channel.g2 = intValue(value);
        else if (key == u"ft" || key == u"filtertype")
            channel.filterType = intValue(value);
        else if (key == u"lp" || key == u"lpf")
            channel.lp = doubleValue(value);
        else if (key == u"hp" || key == u"hpf")
            channel.hp = doubleValue(value);
        else if (key == u"bs" || key == u"bsf")
            channel.bs = doubleValue(value);
        else if (key == u"offset")
            channel.offset = doubleValue(value);
        else if (key == u"visualscale")
            channel.visualScale = doubleValue(value);
        else if (key == u"scale")
            channel.scale = doubleValue(value);
        else if (key == u"color")
            channel.color = value.toString();
    }
    return channel;
}

}

MontageList::MontageList(QString path, bool load) : m_path(std::move(path))
{
    // Tests and passes m_path because the parameter has already been moved from. The result of
    // read is not needed: a failed open returns before the list is touched.
    if (!m_path.isEmpty() && load)
        read(m_path, this);
}

void MontageList::addChannel(MontageChannel channel)
{
    m_channels.append(std::move(channel));
}

void MontageList::removeChannel(int index)
{
    if (index >= 0 && index < m_channels.size())
        m_channels.removeAt(index);
}

void MontageList::moveChannel(int index, int direction)
{
    // A direction of 0 counts as up, like a negative one. With three channels, index 2 and
    // direction 1 give other = 3, so the call leaves the order alone.
    const int other = direction < 1 ? index - 1 : index + 1;
    const int count = int(m_channels.size());
    if (index < 0 || index >= count || other < 0 || other >= count)
        return;
    m_channels.swapItemsAt(index, other);
}

MontageList* MontageList::read(QString path, MontageList* list)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    // Created only once the file is open. The new list has no parent object, so the caller has to
    // delete it.
    if (!list)
        list = new MontageList();
    // The bytes are decoded as UTF-8 here, whatever encoding the XML declaration names.
    QXmlStreamReader xml(QString::fromUtf8(file.readAll()));
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView element = xml.name();
        // Nesting is not checked: a channel element counts at any depth, and one without a name is
        // dropped.
        if (element.compare(ChannelElement, Qt::CaseInsensitive) == 0) {
            MontageChannel channel = readChannel(xml.attributes());
            if (!channel.name.isEmpty())
                list->m_channels.append(std::move(channel));
        } else if (element.compare(MontageElement, Qt::CaseInsensitive) == 0) {
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                const QString key = attribute.name().toString().toLower();
                if (key == u"frequency")
                    list->m_frequency = float(doubleValue(attribute.value()));
                else if (key == u"title")
                    list->m_title = attribute.value().toString();
            }
        }
    }
    if (xml.hasError())
        qDebug() << "Montage list" << path << "ends early:" << xml.errorString();
    return list;
}

void MontageList::reload()
{
    // When the file cannot be opened, channels, title and frequency all keep their present values.
    read(m_path, this);
}

QString MontageList::saveAsString() const
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(MontageElement);
    if (m_frequency > 0)
        xml.writeAttribute(QStringLiteral("frequency"), numberText(m_frequency));
    for (const MontageChannel& channel : m_channels) {
        // Attributes written from here on belong to this element until the next one starts, and an
        // empty element needs no end call of its own.
        xml.writeEmptyElement(ChannelElement);
        xml.writeAttribute(QStringLiteral("name"), channel.name);
        xml.writeAttribute(QStringLiteral("G1"), QString::number(channel.g1));
        // An attribute left out comes back as the member's default on reading, here -1 for no
        // reference. The conditions below follow the same rule, so they must change together with
        // the defaults in MontageChannel.
        if (channel.g2 >= 0)
            xml.writeAttribute(QStringLiteral("G2"), QString::number(channel.g2));
        xml.writeAttribute(QStringLiteral("LP"), numberText(channel.lp));
        xml.writeAttribute(QStringLiteral("HP"), numberText(channel.hp));
        xml.writeAttribute(QStringLiteral("BS"), numberText(channel.bs));
        if (!channel.color.isEmpty())
            xml.writeAttribute(QStringLiteral("color"), channel.color);
        if (channel.offset != 0)
            xml.writeAttribute(QStringLiteral("offset"), numberText(channel.offset));
        if (channel.scale != 1)
            xml.writeAttribute(QStringLiteral("scale"), numberText(channel.scale));
        if (channel.visualScale != 1)
            xml.writeAttribute(QStringLiteral("visualScale"), numberText(channel.visualScale));
        if (channel.filterType != 1)
            xml.writeAttribute(QStringLiteral("FT"), QString::number(channel.filterType));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

bool MontageList::saveAs(QString path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "Montage list not saved:" << path << file.errorString();
        return false;
    }
    const QByteArray bytes = saveAsString().toUtf8();
    // The size is compared in bytes, since one character may take several in UTF-8. The flush
    // pushes buffered data out, so that a late write error is still seen before true is returned.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qWarning() << "Montage list not saved:" << path << file.errorString();
        return false;
    }
    return true;
}

bool MontageList::save(QString path)
{
    // The new path is kept even if writing then fails, and later calls of save without a path and
    // of reload use it.
    if (!path.isEmpty())
        m_path = std::move(path);
    return saveAs(m_path);
}

/*
 * Writes a record's subject and template to its experiment file and decides whether a file's
 * content is an experiment at all. saveAsExperiment() first lets save() write the settings, then
 * edits that file as text; documentProblem() accepts the root name from before and after this
 * edit.
 */
#include "hrv/experiment/ExperimentBase.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>

const QString ExperimentBase::ExperimentElement = QStringLiteral("Experiment");
const QString ExperimentBase::BaseElement = QStringLiteral("ExperimentBase");

ExperimentBase::ExperimentBase(QString path, bool autosave)
    : NTSettings(path, autosave, nullptr, XML)
{
}

bool ExperimentBase::saveAsExperiment()
{
    if (!save())
        return false;
    const QString path = getFilepath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The start and end tags change together here; renaming just one would leave XML that no
    // reader accepts.
    text.replace(BaseElement, ExperimentElement);
    QSaveFile target(path);
    const QByteArray bytes = text.toUtf8();
    // A short write stops before commit(), so the file that save() wrote stays in place.
    if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size()
        || !target.commit()) {
        qWarning().noquote() << "The experiment file" << path
                             << "could not be written:" << target.errorString();
        return false;
    }
    return true;
}

QString ExperimentBase::documentProblem(const QByteArray& bytes) const
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        // The declaration, comments and white space before the root are passed over. Input that
        // breaks off earlier ends the loop and counts as having no root.
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString root = reader.name().toString();
        if (root == ExperimentElement || root == BaseElement)
            return QString();
        return tr("it is no experiment file (its root element is %1)").arg(root);
    }
    return tr("it is no experiment file (it has no root element)");
}

/*
 * Builds indices from a fixed list and from the user's text. The text is split into lines, and
 * each line goes to the JSON reader of the rhythm or the math class, depending on which quoted
 * type name it contains. An index the reader accepts is handed to the parent, which then owns it;
 * a rejected line leaves no trace in the list.
 */
#include "analysis/indices/CustomIndexFactory.h"

#include "analysis/indices/CustomMathAlgorithm.h"
#include "analysis/indices/CustomRhythmAlgorithm.h"
#include "analysis/indices/IndexConstants.h"

#include <QRegularExpression>

namespace {

const QString HiddenColor = QStringLiteral("#FFF");

CustomBCIAlgorithm* bandPower(const QString& name, double low, double high,
                              const QStringList& channels, QObject* parent)
{
    auto* index = new CustomRhythmAlgorithm(name, HiddenColor, low, high,
                                            channels.join(QLatin1Char(',')),
                                            CustomRhythmAlgorithm::Calculate_Average, parent);
    index->setVisibleToControl(false);
    return index;
}

CustomBCIAlgorithm* formula(const QString& name, const QString& color, const QString& func,
                            QObject* parent)
{
    auto* index = new CustomMathAlgorithm(name, color, func, parent);
    // The range makes the formula's result clamp: 130 is stored as 100 and -5 as 0.
    index->setMinMax(0, 100);
    return index;
}

}

QList<CustomBCIAlgorithm*> CustomIndexFactory::BuiltIns(QObject* parent)
{
    return {
        bandPower(SmrBandName, 12.5, 15, SmrChannels, parent),
        bandPower(AttentionBetaName, 13, 20, AttentionBetaChannels, parent),
        bandPower(AttentionThetaName, 4, 8, AttentionThetaChannels, parent),
        formula(AttentionName, AttentionColorName, AttentionFormula, parent),
        formula(SmrName, SmrColorName, SmrFormula, parent),
    };
}

CustomBCIAlgorithm* CustomIndexFactory::FromLine(const QString& line, QObject* parent)
{
    std::unique_ptr<CustomBCIAlgorithm> index;
    if (line.contains(QLatin1String("\"Rhythm\"")))
        index = CustomRhythmAlgorithm::fromJson(line, true);
    else if (line.contains(QLatin1String("\"Math\"")))
        index = CustomMathAlgorithm::fromJson(line, true);
    if (!index)
        return nullptr;
    // Ownership passes from the unique_ptr to the parent, which deletes its children. With a null
    // parent the caller has to delete the index.
    index->setParent(parent);
    return index.release();
}

QList<CustomBCIAlgorithm*> CustomIndexFactory::FromDefinitions(const QString& text,
                                                              QObject* parent)
{
    QList<CustomBCIAlgorithm*> indices;
    // Either character ends a line, so a CR LF pair leaves an empty part between two lines, which
    // SkipEmptyParts drops. Lines of blanks only are caught after trimming.
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]"));
    for (const QString& rawLine : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (CustomBCIAlgorithm* index = FromLine(line, parent))
            indices.append(index);
    }
    return indices;
}

/*
 * Computes an index from a JavaScript formula over the results of other indices. For each set of
 * results, call runs the formula as a function with one parameter per result name, which
 * compiledFor builds again only when the names change. A formula that does not fit into a function
 * is evaluated as text with the numbers filled in. Both ways end in finish, which records errors
 * and timeouts in m_lastError, and internalProcessResults then clamps, normalises or limits the
 * value. The definition is read by fromJson and written by internalVariantList.
 */
#include "analysis/indices/CustomMathAlgorithm.h"

#include "analysis/indices/IndexJson.h"
#include "analysis/indices/ScriptWatchdog.h"
#include "analysis/rhythm/RhythmNormalizer.h"
#include "core/console/GlobalConsole.h"

#include <QDateTime>
#include <QJSEngine>
#include <QJSValue>
#include <QJsonObject>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

constexpr int LargestNormaliserHistory = 100;


bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// A value as JavaScript source that stays one operand wherever it is put.
QString numberSource(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("(-Infinity)");
    const QString text = QString::number(value, 'g', 6);
    // Without the parentheses a formula a-b with b = -2 would read a--2, which is a syntax error;
    // with them it reads a-(-2).
    return value < 0 ? QLatin1Char('(') + text + QLatin1Char(')') : text;
}

// The value a number has after being written with six significant digits, as the
// formula text shows it.
double asWritten(double value)
{
    if (!std::isfinite(value))
        return value;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value,
                                       std::chars_format::general, 6);
    // Starts as the input, so a failed parse returns the value unrounded.
    double read = value;
    std::from_chars(text, written.ptr, read);
    return read;
}

// Whole-name occurrences of key in text from position from on: not inside a longer
// name, nor a member after ".".
qsizetype findName(const QString& text, const QString& key, qsizetype from, bool openStart,
                   bool openEnd)
{
    for (;;) {
        // Case is ignored: SMR in a formula finds the result smr.
        const qsizetype at = text.indexOf(key, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        const qsizetype end = at + key.size();
        // At the ends of the text there is no neighbour to look at, so the caller decides through
        // openStart and openEnd whether a name may begin or end there.
        const bool startsName = at == 0 ? openStart
                                        : !isIdentifierChar(text[at - 1])
                                              && text[at - 1] != QLatin1Char('.');
        const bool endsName = end >= text.size() ? openEnd : !isIdentifierChar(text[end]);
        if (startsName && endsName)
            return at;
        from = at + 1;
    }
}

// The formula as a function of one parameter per result name: the names go in the
// order substitutedFormula replaces them, each occurrence becoming a parameter.
QString functionSource(const QString& func, const QStringList& names)
{
    struct Piece
    {
        QString text;
        int parameter = -1;
    };
    // The formula is cut into text and parameters. With the names smr and smr1, "smr1/smr" first
    // becomes "", parameter 1, "/smr", then "", parameter 1, "/", parameter 0, "", which joins to
    // __v1/__v0.
    std::vector<Piece> pieces{{func, -1}};
    for (qsizetype k = names.size() - 1; k >= 0; --k) {
        const QString& key = names[k];
        // An empty name would match between two brackets or operators and insert a parameter
        // there.
        if (key.isEmpty())
            continue;
        std::vector<Piece> next;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            // Finished parameters are not searched again, so a result whose name occurs in __v0
            // cannot damage one.
            if (pieces[p].parameter >= 0) {
                next.push_back(pieces[p]);
                continue;
            }
            // A parameter beside the text counts as part of a name, as a number would.
            const bool openStart = p == 0;
            const bool openEnd = p + 1 == pieces.size();
            const QString& text = pieces[p].text;
            qsizetype from = 0;
            for (;;) {
                const qsizetype at = findName(text, key, from, openStart, openEnd);
                if (at < 0)
                    break;
                // Empty text is kept too. The first and last pieces are therefore text, and their
                // positions in the list mark the true ends of the formula.
                next.push_back({text.mid(from, at - from), -1});
                next.push_back({QString(), int(k)});
                from = at + key.size();
            }
            next.push_back({text.mid(from), -1});
        }
        pieces = std::move(next);
    }
    QString body;
    for (const Piece& piece : pieces)
        body += piece.parameter >= 0 ? QStringLiteral("__v%1").arg(piece.parameter) : piece.text;
    QStringList parameters;
    // Names the formula does not use get a parameter as well, so that position k here matches
    // position k in the argument list.
    for (qsizetype k = 0; k < names.size(); ++k)
        parameters.append(QStringLiteral("__v%1").arg(k));
    // The line break after the formula keeps a trailing // comment from swallowing the closing
    // parenthesis. Both strings go in with one arg call, so a %2 inside the formula, as in a %2,
    // is not taken for a placeholder.
    return QStringLiteral("(function (%1) {\nreturn (\n%2\n);\n})")
        .arg(parameters.join(QLatin1Char(',')), body);
}

}

CustomMathAlgorithm::CustomMathAlgorithm(QString name, QString color, QString formula,
                                         QObject* parent)
    : CustomBCIAlgorithm(parent), func(formula)
{
    m_name = name;
    m_color = color;
    m_dataType = DataType_Results;
}

// Defined here, where QJSEngine and RhythmNormalizer are complete types, which deleting them
// requires.
CustomMathAlgorithm::~CustomMathAlgorithm() = default;

// A key is either a parameter's own name, which gives its current value, or such a name behind
// def, min, max or prec, which gives a constant of its row: nTop gives the value in use, defnTop
// 100 and maxminTop 499. Unknown keys give 0.
double CustomMathAlgorithm::parameterValue(const QString& key) const
{
    struct Row
    {
        const char* key;
        double value, def, min, max, prec;
    };
    const Row rows[] = {
        {"minLow", minLow, 0, 0, 99, 2},       {"maxLow", maxLow, 50, 1, 100, 2},
        {"nLow", double(nLow), 1000, 2, 10000, 0}, {"minTop", minTop, 50, 1, 499, 2},
        {"maxTop", maxTop, 100, 2, 500, 2},    {"nTop", double(nTop), 100, 2, 10000, 0},
        {"smoothing", double(smooth), 10, 1, 1000, 0},
    };
    for (const Row& row : rows) {
        if (key == QLatin1String(row.key))
            return row.value;
    }
    for (const Row& row : rows) {
        const QLatin1String name(row.key);
        if (!key.endsWith(name))
            continue;
        // The whole prefix is compared because one name can end another: minTop ends in nTop, but
        // for defminTop the nTop row would leave defmi, which matches nothing.
        const QStringView prefix = QStringView(key).left(key.size() - name.size());
        if (prefix == QLatin1String("def"))
            return row.def;
        if (prefix == QLatin1String("min"))
            return row.min;
        if (prefix == QLatin1String("max"))
            return row.max;
        if (prefix == QLatin1String("prec"))
            return row.prec;
    }
    return 0;
}

QString CustomMathAlgorithm::substitutedFormula(const QMap<QString, double>& results) const
{
    QString text = func;
    // Longer names that extend shorter ones sort after them: walk from the last key.
    // Whole names only: "min" must not break "Math.min" nor "smr" a part of "smr1".
    for (auto it = results.constEnd(); it != results.constBegin();) {
        --it;
        const QString& key = it.key();
        if (key.isEmpty())
            continue;
        const QString value = numberSource(it.value());
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = findName(text, key, from, true, true);
            if (at < 0)
                break;
            text.replace(at, key.size(), value);
            // The search goes on behind the inserted text. Otherwise a result named NaN with the
            // value NaN would be found again without end.
            from = at + value.size();
        }
    }
    return text;
}

// The names are the only key of this cache, so code that changes func after the first call must
// also reset compiledOnce. That flag also tells a formula compiled for no names from one not
// compiled yet.
const QJSValue& CustomMathAlgorithm::compiledFor(const QMap<QString, double>& results)
{
    bool same = compiledOnce && compiledNames.size() == results.size();
    if (same) {
        qsizetype k = 0;
        for (auto it = results.cbegin(); same && it != results.cend(); ++it, ++k)
            same = it.key() == compiledNames[k];
    }
    if (same)
        return compiled;
    compiledOnce = true;
    compiledNames = results.keys();
    if (!engine)
        engine = std::make_unique<QJSEngine>();
    const QJSValue function = engine->evaluate(functionSource(func, compiledNames), QString(), 1);
    // A syntax error yields a value that is not callable. The undefined value stored instead is
    // cached like a function, so compilation is not tried again for each block, and call falls
    // back to substituted text, which can also run several statements such as "var a = smr; a *
    // 2".
    compiled = function.isCallable() ? function : QJSValue();
    arguments = QJSValueList(results.size());
    return compiled;
}

double CustomMathAlgorithm::call(const QMap<QString, double>& results)
{
    const QJSValue& function = compiledFor(results);
    if (!function.isCallable())
        return evaluate(substitutedFormula(results));
    qsizetype k = 0;
    // QMap iterates in key order, the order of compiledNames, so each value meets its own
    // parameter. asWritten rounds it as the substituted text would: 0.12345678 arrives as 0.123457
    // either way.
    for (auto it = results.cbegin(); it != results.cend(); ++it, ++k)
        arguments[k] = QJSValue(asWritten(it.value()));
    QJSValue value;
    bool interrupted = false;
    {
        // The inner block ends the watch before finish resets the engine's interrupted flag.
        ScriptWatch watch(engine.get(), evaluationLimitMs);
        value = compiled.call(arguments);
        interrupted = watch.finish();
    }
    return finish(value, interrupted);
}

double CustomMathAlgorithm::evaluate(const QString& text)
{
    if (!engine)
        engine = std::make_unique<QJSEngine>();
    QJSValue value;
    bool interrupted = false;
    {
        ScriptWatch watch(engine.get(), evaluationLimitMs);
        value = engine->evaluate(text, QString(), 1);
        interrupted = watch.finish();
    }
    return finish(value, interrupted);
}

double CustomMathAlgorithm::finish(const QJSValue& value, bool interrupted)
{
    // Tested before isError, so that a stopped script is reported as a timeout even if the engine
    // also returned an error value.
    if (interrupted) {
        // The flag stays set until it is cleared, and the engine would abort later scripts at
        // once.
        engine->setInterrupted(false);
        setError(QStringLiteral("Index \"%1\": the formula ran longer than %2 ms and was stopped")
                     .arg(m_name)
                     .arg(evaluationLimitMs));
        return std::nan("");
    }
    if (value.isError()) {
        setError(QStringLiteral("Index \"%1\": %2").arg(m_name, value.toString()));
        return std::nan("");
    }
    // An error that returns after a good block counts as new and is written to the console again.
    m_lastError.clear();
    // A result that is not a number, such as undefined, becomes NaN here without counting as an
    // error.
    return value.toNumber();
}

void CustomMathAlgorithm::setError(const QString& error)
{
    // Once per change, not once per block.
    if (error != m_lastError)
        GlobalConsole::writeItem(error, QStringLiteral("INDEX"));
    m_lastError = error;
}

double CustomMathAlgorithm::internalProcessResults(QMap<QString, double>& results)
{
    double r = call(results);
    // A failed formula gives 0 even when the range excludes 0, because this test comes before the
    // clamp.
    if (!m_lastError.isEmpty())
        return 0;
    // Clamping comes before the finite test, so with the range 0..100 a formula giving Infinity
    // returns 100, while without a range it returns 0. NaN passes through clamp unchanged and
    // becomes 0 below.
    if (maximum > minimum)
        r = std::clamp(r, minimum, maximum);
    if (!std::isfinite(r))
        return 0;
    // The 100 limit is not applied on this path; fromJson gives limitTo100 to the normaliser
    // instead.
    if (normalizer)
        return normalizer->addValue(float(r), QDateTime::currentMSecsSinceEpoch());
    // Only the upper side is limited: without a range, -20 stays -20.
    if (limitTo100 && r > 100)
        return 100;
    return r;
}

void CustomMathAlgorithm::internalVariantList(QList<std::pair<QString, QVariant>>& list)
{
    // Together with its quotes this value is what CustomIndexFactory::FromLine looks for to choose
    // this class.
    list.append({QStringLiteral("type"), QVariant(QStringLiteral("Math"))});
    list.append({QStringLiteral("func"), QVariant(func)});
    if (autoNorm)
        list.append({QStringLiteral("autoNorm"), QVariant(true)});
    if (limitTo100)
        list.append({QStringLiteral("limitTo100"), QVariant(true)});
    list.append({QStringLiteral("minLow"), QVariant(minLow)});
    list.append({QStringLiteral("maxLow"), QVariant(maxLow)});
    list.append({QStringLiteral("nLow"), QVariant(nLow)});
    list.append({QStringLiteral("minTop"), QVariant(minTop)});
    list.append({QStringLiteral("maxTop"), QVariant(maxTop)});
    list.append({QStringLiteral("nTop"), QVariant(nTop)});
    list.append({QStringLiteral("smoothing"), QVariant(smooth)});
}

std::unique_ptr<CustomMathAlgorithm> CustomMathAlgorithm::fromJson(QString json, bool strict)
{
    QJsonObject object;
    if (!IndexJson::parseDefinition(json, "Math", object))
        return nullptr;
    const QString name = IndexJson::text(object, "name");
    const QString color = IndexJson::text(object, "color");
    const QString formula = IndexJson::text(object, "func");
    // Strict reading rejects a definition whose name, colour or formula is empty; otherwise the
    // index is built with the empty text.
    if (strict && (name.isEmpty() || color.isEmpty() || formula.isEmpty()))
        return nullptr;

    auto index = std::make_unique<CustomMathAlgorithm>(name, color, formula);
    const QJsonValue limit = object.value(QLatin1String("limitTo100"));
    // Only a JSON boolean counts; a number or the string "true" leaves the member at its initial
    // value.
    if (limit.isBool())
        index->limitTo100 = limit.toBool();
    // These fallbacks equal the def column in parameterValue, and the two have to be changed
    // together.
    index->minLow = IndexJson::number(object, "minLow", 0);
    index->maxLow = IndexJson::number(object, "maxLow", 50);
    index->nLow = IndexJson::integer(object, "nLow", 1000);
    index->minTop = IndexJson::number(object, "minTop", 50);
    index->maxTop = IndexJson::number(object, "maxTop", 100);
    index->nTop = IndexJson::integer(object, "nTop", 100);
    // Definitions are written with "smoothing"; reading it too keeps a saved window.
    index->smooth = IndexJson::integer(object, "smooth",
                                       IndexJson::integer(object, "smoothing", 10));
    if (object.contains(QLatin1String("autoNorm"))) {
        index->autoNorm = object.value(QLatin1String("autoNorm")).toBool();
        emit index->propertyChanged(QStringLiteral("autoNorm"));
    }
    // Has to follow the reading of the parameters above, since the normaliser is constructed from
    // them.
    if (index->autoNorm) {
        // With the defaults the larger count is 1000, which is cut to 100.
        const int history = std::min(std::max(index->nLow, index->nTop), LargestNormaliserHistory);
        // The first two arguments are the middles of the low and the top range, 25 and 75 with the
        // defaults.
        index->normalizer = std::make_unique<RhythmNormalizer>(
            float((index->minLow + index->maxLow) / 2), float((index->minTop + index->maxTop) / 2),
            float(index->minLow), float(index->maxLow), index->nLow, float(index->minTop),
            float(index->maxTop), index->nTop, history, index->smooth, index->limitTo100);
    }
    if (object.contains(QLatin1String("hidden")))
        index->setVisibleToControl(false);
    return index;
}

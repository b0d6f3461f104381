/*
 * Walks the widgets of a window and returns one line of text for each fault in what is seen or
 * read out. audit() needs the widget tree and a picture of it: sizes are worked out from fonts and
 * styles, contrast from the pixels. The picture must therefore show the same root in the same
 * state, with one pixel to each widget unit. Auditor hands a visible widget to the check for its
 * kind, and these checks share fit() for room and readable() for letters and contrast.
 * unnamedButtons() and unnamedControls() need no picture and ask Qt's accessibility interfaces
 * instead.
 */
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Finds visible text that a person cannot read: text cut by its widget (eliding
// on purpose, with "…", is allowed), text whose rendered ink stands out from
// its background by less than 3:1, and a letter of the wrong alphabet that looks
// like the right one. Returns one line per fault.
namespace TextAudit {

// None stands for characters of neither alphabet, such as digits and letters of other scripts, and
// as the native alphabet for a language that is not known.
enum class Alphabet { None, Latin, Cyrillic };

inline Alphabet alphabetOf(QChar letter)
{
    if (!letter.isLetter())
        return Alphabet::None;
    switch (letter.script()) {
    case QChar::Script_Latin:
        return Alphabet::Latin;
    case QChar::Script_Cyrillic:
        return Alphabet::Cyrillic;
    default:
        return Alphabet::None;
    }
}

// A lower-case letter that draws like one of the other alphabet.
inline bool looksLikeOtherAlphabet(QChar letter)
{
    // Capitals are not in the lists, so a single capital is treated by wrongLetters() like a whole
    // word.
    return letter.isLower()
           && (QStringLiteral("acehijopsxy").contains(letter)
               || QString::fromUtf8("асеһіјорѕху").contains(letter));
}

// The words of a shown text that mix both alphabets, and single letters of one
// alphabet among words of the other or foreign to the text's language ("мм/c" with a
// Latin "c"); a letter between digits ("3x6") is a sign, not a word.
inline QStringList wrongLetters(const QString& text, Alphabet native = Alphabet::None)
{
    // Works in two passes. The first splits the text into runs of letters, reports mixed ones at
    // once and sets lone lookalikes aside; the second judges these, because that takes the
    // alphabets of all words, also of those further on.
    QStringList found;
    QSet<Alphabet> wordAlphabets;
    QList<std::pair<QString, Alphabet>> lone;
    qsizetype start = -1;
    // The index runs one past the end, so that a word at the very end of the text is closed by the
    // same code. The size check comes first and keeps text[i] from being read there.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].isLetter()) {
            if (start < 0)
                start = i;
            continue;
        }
        if (start < 0)
            continue;
        const QString word = text.mid(start, i - start);
        QSet<Alphabet> kinds;
        for (QChar letter : word) {
            if (alphabetOf(letter) != Alphabet::None)
                kinds.insert(alphabetOf(letter));
        }
        // In "3x6" the word starts at 1 and ends before 2, with digits on both sides. In "3 x 6"
        // its neighbours are blanks, so the letter is judged like any other.
        const bool betweenDigits = start > 0 && text[start - 1].isDigit() && i < text.size()
                                   && text[i].isDigit();
        if (kinds.size() > 1)
            found << word;
        else if (word.size() == 1 && looksLikeOtherAlphabet(word[0]) && !betweenDigits)
            lone.append({word, *kinds.cbegin()});
        else
            wordAlphabets.unite(kinds);
        start = -1;
    }
    for (const auto& [letter, kind] : std::as_const(lone)) {
        if (kind == native)
            continue;
        // With a known language a lone letter of the other alphabet is a fault by itself. Without
        // one it needs words to compare with: in "мм/c" the only word is Cyrillic and the "c"
        // Latin, so it is reported, while a text of just "c" passes.
        if (native != Alphabet::None
            || (!wordAlphabets.isEmpty() && !wordAlphabets.contains(kind)))
            found << letter;
    }
    return found;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear before the weighted sum; alpha is not looked at.
inline double luminance(QRgb rgb)
{
    auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb))
           + 0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How many pixels of the area have each colour, opaque.
inline QHash<QRgb, int> colourCounts(const QImage& shot, const QRect& area)
{
    // Clipping keeps pixel() inside the picture. QRect's bottom and right are the last pixels that
    // belong to it, hence the <= in the loops; an empty rectangle yields no counts.
    const QRect clipped = area.intersected(shot.rect());
    QHash<QRgb, int> counts;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            ++counts[shot.pixel(x, y) | 0xFF000000u];
    // Setting the alpha bits makes pixels that differ in alpha alone count as one colour.
    return counts;
}

// The commonest colour of the counts: the ground a mark is drawn on.
inline QRgb commonestColour(const QHash<QRgb, int>& counts)
{
    QRgb ground = 0;
    // Starting at -1 lets the first colour win whatever its count. Among equal counts the first
    // one met stays, and a QHash has no fixed order.
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    return ground;
}

// The background is the commonest colour of the area, the ink the pixel that
// differs most from it; antialiasing never lightens every pixel of a stroke.
inline double inkContrast(const QImage& shot, const QRect& area, QRgb* background = nullptr,
                          QRgb* ink = nullptr)
{
    // Nothing to see counts as the best contrast, so callers report no fault. The two output
    // colours are not written in this case, which is why callers set them beforehand.
    if (area.intersected(shot.rect()).isEmpty())
        return 21.0;
    const QHash<QRgb, int> counts = colourCounts(shot, area);
    const QRgb bg = commonestColour(counts);
    // An area of a single colour keeps 1.0 with ink equal to background. Text that cannot be told
    // from its ground at all is thus reported as faint, not passed over.
    double best = 1.0;
    QRgb bestInk = bg;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        const double c = contrast(it.key(), bg);
        if (c > best) {
            best = c;
            bestInk = it.key();
        }
    }
    if (background)
        *background = bg;
    if (ink)
        *ink = bestInk;
    return best;
}

inline QString plain(QString text)
{
    // A single "&" marks a mnemonic and is not drawn.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

inline bool elidedOnPurpose(const QString& text)
{
    // The single character counts anywhere in the text, three dots only at its end. A caption such
    // as "Open..." is thereby also left out of the size checks.
    return text.contains(QChar(0x2026)) || text.endsWith(QStringLiteral("..."));
}

inline int lineWidth(const QFontMetrics& metrics, const QString& text)
{
    int widest = 0;
    // horizontalAdvance() measures a single line, so a text with line breaks is measured line by
    // line and the widest one counts.
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

inline QString describe(const QWidget* widget, const QString& text)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        // The way up stops at the nearest page, or else at the window. The page class is asked for
        // by name, so this header does not have to include it; a widget without a parent gets no
        // place.
        if (up->inherits("AbstractPage") || !up->parentWidget()) {
            name += QStringLiteral(" in ") + QString::fromLatin1(up->metaObject()->className());
            break;
        }
    }
    // Line breaks and runs of blanks become single blanks, which keeps a fault on one line. The
    // text is cut to 40 characters after that.
    QString shown = text.simplified();
    if (shown.size() > 40)
        shown = shown.left(40) + QStringLiteral("…");
    return name + QStringLiteral(" \"") + shown + QLatin1Char('"');
}

// A widget that a mask of one of its parents hides wholly is not on screen.
inline bool maskedOut(const QWidget* widget)
{
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        // An empty region means that no mask is set. The mask is in the parent's coordinates, so
        // the widget's rectangle is mapped into the same parent before the two are compared.
        const QRegion mask = parent->mask();
        if (!mask.isEmpty()
            && !mask.intersects(QRect(widget->mapTo(parent, QPoint(0, 0)), widget->size())))
            return true;
    }
    return false;
}

// Whether all of a widget shows: nothing clips it and no mask of a parent hides a part.
inline bool wholeInSight(const QWidget* widget)
{
    // visibleRegion() and rect() are both in the widget's own coordinates. Comparing regions
    // rather than bounding boxes also notices a hole or a missing corner.
    if (widget->visibleRegion() != QRegion(widget->rect()))
        return false;
    for (const QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        const QRegion mask = parent->mask();
        const QRect place(widget->mapTo(parent, QPoint(0, 0)), widget->size());
        // A mask that covers just a part of the widget is enough to fail here, while maskedOut()
        // asks for the whole widget to be hidden.
        if (!mask.isEmpty() && mask.intersected(place) != QRegion(place))
            return false;
    }
    return true;
}

// Holds what the checks share during one audit: the root as origin of the picture's coordinates,
// the picture, the native alphabet and the growing list of faults. The root is not owned and has
// to outlive the audit.
class Auditor
{
public:
    Auditor(QWidget* root, const QImage& shot, Alphabet native)
        : root(root), shot(shot), native(native)
    {
    }

    QStringList run()
    {
        // findChildren() goes through all levels but leaves out the root itself, which is
        // therefore added in front.
        QList<QWidget*> widgets = root->findChildren<QWidget*>();
        widgets.prepend(root);
        for (QWidget* widget : std::as_const(widgets)) {
            // Hidden, scrolled-away or masked widgets have no pixels in the picture; checking them
            // would measure whatever is drawn in their place.
            if (!widget->isVisible() || widget->visibleRegion().isEmpty() || maskedOut(widget))
                continue;
            if (auto* label = qobject_cast<QLabel*>(widget))
                label_(label);
            else if (auto* button = qobject_cast<QAbstractButton*>(widget))
                button_(button);
            else if (auto* bar = qobject_cast<QTabBar*>(widget))
                tabBar(bar);
            else if (auto* header = qobject_cast<QHeaderView*>(widget))
                header_(header);
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                combo_(combo);
            else if (auto* edit = qobject_cast<QLineEdit*>(widget))
                lineEdit(edit);
            // This stands apart from the chain above because item views have cells to check. A
            // header is an item view too, but header_() has dealt with it already.
            if (auto* view = qobject_cast<QAbstractItemView*>(widget);
                view && !qobject_cast<QHeaderView*>(widget))
                items(view);
        }
        // Cells with the same text in one view give the same line, since the description names the
        // view and not the cell. One of them is kept.
        faults.removeDuplicates();
        return faults;
    }

private:
    QWidget* root;
    QImage shot;
    Alphabet native;
    QStringList faults;

    void letters(QWidget* widget, const QString& text)
    {
        const QStringList wrong = wrongLetters(text, native);
        if (!wrong.isEmpty())
            faults << QStringLiteral("wrong letters: %1 in %2")
                          .arg(wrong.join(QStringLiteral(", ")), describe(widget, text));
    }

    // The part of a widget's rectangle that shows, in the picture's coordinates.
    QRect shown(QWidget* widget, const QRect& rect) const
    {
        // Takes a rectangle in the widget's coordinates and cuts it to the box around the visible
        // part. The result is in the root's coordinates and empty if nothing shows, so callers
        // test its size.
        const QRect visible = widget->visibleRegion().boundingRect().intersected(rect);
        if (visible.isEmpty())
            return QRect();
        return QRect(widget->mapTo(root, visible.topLeft()), visible.size());
    }

    void fit(QWidget* widget, const QString& text, int needed, int available)
    {
        // One pixel too much is let pass for rounding: with 100 available, 101 is accepted and 102
        // reported.
        if (needed > available + 1)
            faults << QStringLiteral("cut: %1 needs %2 px, has %3")
                          .arg(describe(widget, text))
                          .arg(needed)
                          .arg(available);
    }

    void readable(QWidget* widget, const QString& text, const QRect& rect)
    {
        // The letters are checked before the early returns, so wrong ones are found in disabled
        // widgets and in those barely in sight as well. Contrast is asked of enabled widgets
        // alone.
        letters(widget, text);
        if (!widget->isEnabled() || text.trimmed().isEmpty())
            return;
        const QRect area = shown(widget, rect);
        // In a strip this thin the commonest colour may belong to a frame or to the text itself,
        // so a ratio would say little.
        if (area.width() < 2 || area.height() < 4)
            return;
        QRgb bg = 0;
        QRgb ink = 0;
        const double ratio = inkContrast(shot, area, &bg, &ink);
        if (ratio < 3.0)
            faults << QStringLiteral("faint: %1 ink %2 on %3, contrast %4")
                          .arg(describe(widget, text), QColor(ink).name(), QColor(bg).name())
                          .arg(ratio, 0, 'f', 2);
    }

    void label_(QLabel* label)
    {
        const QString text = label->text();
        if (text.trimmed().isEmpty() || !label->pixmap().isNull())
            return;
        // contentsRect() leaves out the frame but not the label's margin, so the margin is taken
        // off on each side.
        const QRect contents = label->contentsRect().adjusted(label->margin(), label->margin(),
                                                              -label->margin(), -label->margin());
        // Follows QLabel's own rule: in AutoText mode the look of the text decides whether it is
        // drawn as markup. A wrong guess here would measure the tags as text.
        const bool rich = label->textFormat() == Qt::RichText
                          || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
        if (!elidedOnPurpose(text)) {
            if (rich || label->wordWrap()) {
                QTextDocument document;
                document.setDefaultFont(label->font());
                // A QTextDocument has a margin of its own by default, which would be added to both
                // sizes and make a fitting label look cut.
                document.setDocumentMargin(0);
                if (rich)
                    document.setHtml(text);
                else
                    document.setPlainText(text);
                if (label->wordWrap()) {
                    // The width has to be set before the height is asked for, as it decides the
                    // number of lines. With the 2 px taken off and the one allowed by fit(), a
                    // text of 50 px passes in 47 and fails in 46.
                    document.setTextWidth(contents.width());
                    fit(label, text, int(std::ceil(document.size().height())) - 2,
                        contents.height());
                }
                // After wrapping, the ideal width exceeds the label if a single word is too long
                // to break; without wrapping it is the width of the longest line.
                fit(label, text, int(std::ceil(document.idealWidth())), contents.width());
            } else {
                fit(label, text, lineWidth(label->fontMetrics(), text), contents.width());
                const int lines = int(text.count(QLatin1Char('\n'))) + 1;
                // Lines are counted by their ascent, without descent and leading, so a fault means
                // that the letters themselves lack room. Two lines with an ascent of 12 need 2 *
                // 12 - 2 = 22 px.
                fit(label, text, lines * label->fontMetrics().ascent() - 2, contents.height());
            }
        }
        // Markup is turned into plain text first, or tag names would be taken for Latin words by
        // the letter check.
        readable(label, rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text,
                 label->contentsRect());
    }

    // An icon must stand out from what its button shows around it.
    void icon_(QAbstractButton* button)
    {
        if (button->icon().isNull() || !button->isEnabled() || button->iconSize().width() < 8)
            return;
        // If less than half of the button shows in either direction, the commonest colour of the
        // rest need not be the ground behind the icon.
        const QRect area = shown(button, button->rect());
        if (area.width() < button->width() / 2 || area.height() < button->height() / 2)
            return;
        QRgb background = 0;
        // Only the ground is taken from the picture, and the ratio is dropped: it could come from
        // the caption or the frame. The icon is drawn anew below so that its own pixels are
        // judged.
        inkContrast(shot, area, &background);
        const QImage image =
            button->icon()
                .pixmap(button->iconSize(), QIcon::Normal,
                        button->isChecked() ? QIcon::On : QIcon::Off)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32);
        double best = 1.0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Faint edge pixels are left out, as their colour on screen is a blend with the
                // ground. An icon without any pixel above this alpha keeps 1.0 and is reported.
                if (qAlpha(pixel) > 160)
                    best = std::max(best, contrast(pixel | 0xFF000000u, background));
            }
        }
        // Marks and icons have to reach 2, less than the 3 asked of text.
        if (best < 2.0)
            faults << QStringLiteral("faint icon: %1 on %2, contrast %3")
                          .arg(describe(button, button->toolTip()), QColor(background).name())
                          .arg(best, 0, 'f', 2);
    }

    // A tick box's mark (a tick, an eye) must stand out from what lies around it.
    void indicator_(QCheckBox* box)
    {
        if (!box->isEnabled())
            return;
        QStyleOptionButton option;
        option.initFrom(box);
        // The style decides where the box is drawn, so it is asked for the rectangle. The measured
        // area is the indicator alone, without the caption, whose dark letters would otherwise
        // pass for the mark.
        const QRect mark = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        const QRect area = shown(box, mark);
        if (area.width() < mark.width() / 2 || area.height() < mark.height() / 2)
            return;
        QRgb background = 0;
        QRgb ink = 0;
        const double ratio = inkContrast(shot, area, &background, &ink);
        if (ratio < 2.0)
            faults << QStringLiteral("faint mark: %1 %2 on %3, contrast %4")
                          .arg(describe(box, box->text()), QColor(ink).name(),
                               QColor(background).name())
                          .arg(ratio, 0, 'f', 2);
    }

    void button_(QAbstractButton* button)
    {
        // Icon and tick mark come first because a button without a caption returns below and would
        // skip them.
        icon_(button);
        if (auto* box = qobject_cast<QCheckBox*>(button))
            indicator_(box);
        const QString text = plain(button->text());
        if (text.trimmed().isEmpty())
            return;
        const int textWidth = lineWidth(button->fontMetrics(), text);
        // The icon takes its width and 4 px of space next to the text: a 16 px icon adds 20.
        const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // The style works out the room for the contents from an option, so this is filled with the
        // state, text and icon that the button has.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = text;
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QRect contents = button->rect();
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            if (push->isFlat())
                option.features |= QStyleOptionButton::Flat;
            contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option,
                                                       button);
            if (!elidedOnPurpose(text))
                fit(button, text, textWidth + iconWidth, contents.width());
        } else if (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button)) {
            // For tick boxes and radio buttons the contents exclude the indicator, so its width
            // need not be added to what the text takes.
            const QStyle::SubElement element = qobject_cast<QCheckBox*>(button)
                                                   ? QStyle::SE_CheckBoxContents
                                                   : QStyle::SE_RadioButtonContents;
            contents = button->style()->subElementRect(element, &option, button);
            if (!elidedOnPurpose(text))
                fit(button, text, textWidth + iconWidth, contents.width());
        } else if (auto* tool = qobject_cast<QToolButton*>(button)) {
            if (tool->toolButtonStyle() != Qt::ToolButtonIconOnly && !elidedOnPurpose(text))
                fit(button, text, tool->sizeHint().width() - 2, tool->width());
        }
        readable(button, text, button->rect());
    }

    void tabBar(QTabBar* bar)
    {
        const QFontMetrics metrics = bar->fontMetrics();
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QString text = plain(bar->tabText(i));
            if (text.trimmed().isEmpty())
                continue;
            const QRect rect = bar->tabRect(i);
            // The room for the caption is what remains after padding, icon and buttons. A tab of
            // 120 px with a 16 px icon and a 16 px close button keeps 120 - 16 - 20 - 18 = 66.
            int available = rect.width() - 16;
            if (!bar->tabIcon(i).isNull())
                available -= bar->iconSize().width() + 4;
            for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide}) {
                QWidget* extra = bar->tabButton(i, side);
                if (extra && extra->isVisibleTo(bar))
                    available -= extra->width() + 2;
            }
            // A tab that starts left of the bar is cut unless the bar scrolls.
            const QRect inBar = rect.intersected(bar->rect());
            // Tabs scrolled partly out of the bar are normal, so this is asked of the current tab
            // alone, and it counts as cut if some of it, but not all, lies in the bar.
            if (!rect.isEmpty() && inBar.width() < rect.width() && !inBar.isEmpty()
                && bar->currentIndex() == i)
                faults << QStringLiteral("cut: current tab %1 shows %2 of %3 px")
                              .arg(describe(bar, text))
                              .arg(inBar.width())
                              .arg(rect.width());
            // When the bar elides, a shortened caption is its normal way of showing a long one, so
            // the width is checked just for bars that do not.
            if (bar->elideMode() == Qt::ElideNone && !elidedOnPurpose(text))
                fit(bar, text, lineWidth(metrics, text), available);
            readable(bar, text, rect.adjusted(2, 2, -2, -2));
        }
    }

    void header_(QHeaderView* header)
    {
        QAbstractItemModel* model = header->model();
        if (!model)
            return;
        const int count = header->orientation() == Qt::Horizontal ? model->columnCount()
                                                                   : model->rowCount();
        const QFontMetrics metrics = header->fontMetrics();
        // At most 200 sections are looked at, which bounds the time for long vertical headers.
        for (int i = 0; i < count && i < 200; ++i) {
            if (header->isSectionHidden(i) || header->sectionSize(i) <= 0)
                continue;
            const QString text =
                model->headerData(i, header->orientation(), Qt::DisplayRole).toString();
            if (text.trimmed().isEmpty())
                continue;
            // The viewport position takes scrolling into account. A section scrolled away gets a
            // rectangle outside the header, and readable() then finds nothing to measure.
            const int position = header->sectionViewportPosition(i);
            QRect rect = header->orientation() == Qt::Horizontal
                             ? QRect(position, 0, header->sectionSize(i), header->height())
                             : QRect(0, position, header->width(), header->sectionSize(i));
            // 8 px stand for the padding, and 12 more for the arrow in the section the view is
            // sorted by: a text of 50 px needs 58, or 70 with the arrow.
            int needed = lineWidth(metrics, text) + 8;
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == i)
                needed += 12;
            if (!elidedOnPurpose(text))
                fit(header, text, needed, rect.width());
            // The section lies in the viewport's coordinates, while readable() expects those of
            // the header itself, so the viewport's offset is added.
            rect.translate(header->viewport()->pos());
            readable(header, text, rect.adjusted(1, 1, -1, -1));
        }
    }

    void combo_(QComboBox* combo)
    {
        const QString text = combo->currentText();
        if (text.trimmed().isEmpty())
            return;
        // The option is filled by hand because the combo box's own initStyleOption() is protected.
        // Without frame and edit state the style could return another rectangle for the text.
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = text;
        option.frame = combo->hasFrame();
        option.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        int needed = combo->fontMetrics().horizontalAdvance(text);
        if (!combo->itemIcon(combo->currentIndex()).isNull())
            needed += combo->iconSize().width() + 4;
        // An editable combo box shows its text in a QLineEdit child. run() reaches that child too
        // and lineEdit() checks it, so the box leaves the text alone.
        if (!combo->isEditable() && !elidedOnPurpose(text))
            fit(combo, text, needed, field.width());
        if (!combo->isEditable())
            readable(combo, text, field);
    }

    void lineEdit(QLineEdit* edit)
    {
        // An empty field shows its placeholder, the example of what belongs there.
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->text();
        // Other echo modes draw something else than the text, or nothing, so neither its width nor
        // its letters say what is on screen.
        if (text.isEmpty() || edit->echoMode() != QLineEdit::Normal)
            return;
        // Long paths may scroll in a wide field; a short value must show whole.
        QWidget* field = qobject_cast<QAbstractSpinBox*>(edit->parentWidget())
                             ? edit->parentWidget()
                             : edit;
        const int available = edit->contentsRect().width() - 4;
        if (field->width() < 200)
            fit(edit, text, edit->fontMetrics().horizontalAdvance(text), available);
        // A placeholder is checked for room but not for contrast, as it is drawn paler than a
        // value.
        if (!edit->text().isEmpty())
            readable(edit, text, edit->contentsRect());
    }

    void items(QAbstractItemView* view)
    {
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        const QModelIndex parent = view->rootIndex();
        // Looks at no more than 40 rows and 20 columns directly below the root index, 800 cells at
        // most. Children of tree rows are not visited.
        const int rows = std::min(model->rowCount(parent), 40);
        const int columns = std::min(model->columnCount(parent), 20);
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column) {
                const QModelIndex index = model->index(row, column, parent);
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.trimmed().isEmpty() || !(model->flags(index) & Qt::ItemIsEnabled))
                    continue;
                // visualRect() is in the viewport's coordinates and may reach beyond it. Cells out
                // of sight come out empty and are skipped by the size check.
                QRect rect = view->visualRect(index).intersected(view->viewport()->rect());
                if (rect.width() < 4 || rect.height() < 6)
                    continue;
                // From viewport to view coordinates, as for headers. The width of a cell's text is
                // not checked here, only its letters and contrast.
                rect.translate(view->viewport()->pos());
                readable(view, text, rect.adjusted(1, 1, -1, -1));
            }
        }
    }
};

// Buttons in sight that a screen reader cannot name: no text, no accessible name (an
// icon or a tool tip is no name). One line per button.
inline QStringList unnamedButtons(QWidget* root)
{
    QStringList faults;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->visibleRegion().isEmpty() || maskedOut(button))
            continue;
        // Qt owns and caches the interface, so it is not deleted here. For a button without an
        // accessible name of its own, the caption serves as the name.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty())
            faults << QStringLiteral("unnamed: %1").arg(describe(button, button->toolTip()));
    }
    return faults;
}

// Controls in sight that a screen reader cannot name (buttons, tick boxes, number, text
// and choice fields, sliders, lists, tables and trees that take the keyboard), names that
// are the control's value, names read with a blank at an end (" Record all") or without a
// word ("00:00"), and descriptions read as markup ("<table>"). A
// field is named by its own name or by the label it is the buddy of. One line per control.
inline QStringList unnamedControls(QWidget* root)
{
    QStringList faults;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    // The words a control is shown with beside it, where a label names it.
    QHash<const QWidget*, QString> labelled;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        // Only labels in sight count, since a hidden one tells the eye nothing. If several labels
        // share a buddy, the last one inserted replaces the others.
        if (label->buddy() && label->isVisible() && !label->visibleRegion().isEmpty())
            labelled.insert(label->buddy(), label->text());
    }
    // Reduces a caption to what is spoken, so that "&Rate:" and "rate" compare as equal once case
    // is ignored.
    const auto words = [](QString text) {
        text = plain(text).trimmed();
        while (text.endsWith(QLatin1Char(':')))
            text.chop(1);
        return text.trimmed();
    };
    for (QWidget* widget : std::as_const(widgets)) {
        QWidget* parent = widget->parentWidget();
        // The edit inside a spin box or a combo box is part of that control, which is asked for
        // its name itself; counting both would report one control twice.
        const bool field = qobject_cast<QLineEdit*>(widget)
                           && !qobject_cast<QAbstractSpinBox*>(parent)
                           && !qobject_cast<QComboBox*>(parent);
        // A scroll bar is part of what it scrolls; a header part of its table.
        const bool keyed = widget->focusPolicy() != Qt::NoFocus
                           && ((qobject_cast<QAbstractSlider*>(widget)
                                && !qobject_cast<QScrollBar*>(widget))
                               || (qobject_cast<QAbstractItemView*>(widget)
                                   && !qobject_cast<QHeaderView*>(widget)));
        // The description is checked before the filter for kinds of controls, so it covers every
        // visible widget, and this fault may come in addition to one about the name.
        if (widget->isVisible() && !widget->visibleRegion().isEmpty()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            const QString description = face ? face->text(QAccessible::Description) : QString();
            if (description.contains(QLatin1Char('<')) && Qt::mightBeRichText(description))
                faults << QStringLiteral("markup read out: %1").arg(describe(widget, description));
        }
        if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QAbstractSpinBox*>(widget)
            && !qobject_cast<QComboBox*>(widget) && !field && !keyed)
            continue;
        if (!widget->isVisible() || widget->visibleRegion().isEmpty() || maskedOut(widget))
            continue;
        // A widget without an accessible interface gets an empty name and is reported as unnamed.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        // A value read as the name ("combo box '±2 g'") says nothing of what it is the value
        // of. Only fields show a value; a button's text and a list's name are their names.
        const bool showsValue = qobject_cast<QComboBox*>(widget)
                                || qobject_cast<QAbstractSpinBox*>(widget) || field;
        const QString value = face && showsValue ? face->text(QAccessible::Value) : QString();
        // The order matters, as the first match ends the chain. An empty name has to be dealt with
        // first: the later tests would take it for a name without a word or one that differs from
        // its label.
        if (name.trimmed().isEmpty())
            faults << QStringLiteral("unnamed: %1").arg(describe(widget, widget->toolTip()));
        else if (!value.isEmpty() && name == value)
            faults << QStringLiteral("named by its value: %1").arg(describe(widget, name));
        else if (name != name.trimmed())
            faults << QStringLiteral("blank in the name: %1").arg(describe(widget, name));
        // A screen reader and the eye are told one name, not two.
        else if (labelled.contains(widget) && !Qt::mightBeRichText(labelled.value(widget))
                 && words(name).compare(words(labelled.value(widget)), Qt::CaseInsensitive) != 0)
            faults << QStringLiteral("named apart from its label \"%1\": %2")
                          .arg(labelled.value(widget), describe(widget, name));
        // A time or a count the control shows ("00:00") says nothing of what it does.
        else if (std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); }))
            faults << QStringLiteral("named without a word: %1").arg(describe(widget, name));
    }
    return faults;
}

// The language ("en", "ru") tells which alphabet its texts write in; empty for none.
inline QStringList audit(QWidget* root, const QImage& shot, const QString& language = QString())
{
    // Any other language gives None, just like an empty one. Lone letters are then judged by the
    // words around them, not by the language.
    const Alphabet native = language == QLatin1String("ru")   ? Alphabet::Cyrillic
                            : language == QLatin1String("en") ? Alphabet::Latin
                                                              : Alphabet::None;
    return Auditor(root, shot, native).run();
}

} // namespace TextAudit

#include "core/server/CommandConfirmation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int NonceBytes = 16;
constexpr int TimeBytes = 8;
// Which host the page was made for, so that the tokens it used are kept with that host's.
constexpr int TagBytes = 8;
constexpr int SignatureBytes = 16;
// The code a user may type to confirm.
constexpr int CodeDigits = 4;
constexpr int CodeSpan = 10000;
constexpr int TokenBytes = NonceBytes + TimeBytes + TagBytes + SignatureBytes;

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          count / int(sizeof(quint32)));
    return bytes;
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString tr(const char* text)
{
    return QCoreApplication::translate("CommandConfirmation", text);
}

// The button takes a deliberate act only (see CommandConfirmation). The pointer: once the
// page has been drawn, visible and focused for `armMs`, the pointer comes onto the button from
// elsewhere; a pointer that rests where the button appears (a click meant for the page that
// was there before) never readies it, however long it waits or clicks; a pen, which hovers,
// is such a pointer. A finger, which has no hover to bring: a tap begun on the button once
// the page has been visible for `armMs` with no keys and no presses for `pauseMs`, and ended
// on it with no key between; taps already coming (a game of another page tapped on) are
// presses as keys already coming are keys, and never confirm. The keys, which
// reach the page only while it has the focus: once it has been visible for `armMs`, the
// button was reached with a Tab, or a run of Tabs, that came after a pause with no keys,
// nothing was typed on it since, and Enter or Space comes after another pause. Or the code
// the page shows, typed into its field by keys that began after such a pause: keys already
// coming when the page appears, whatever they type, leave the field unable to confirm until
// it has been emptied; once the code stands, the button takes any press (a screen reader's
// too) and Enter in the field sends the form. Hidden or unfocused, the page starts over.
// Until then the button keeps the look of one that takes nothing, and a press runs nothing.
const char* const ButtonScript = R"(
(function () {
  var button = document.getElementById('run'), early = document.getElementById('early'),
      word = document.getElementById('word'), code = '%3',
      armMs = %1, pauseMs = %2, visibleAt = -1, focusedAt = -1, lastKey = -1,
      outside = false, pointerReady = false, reached = false, tabAfterPause = false,
      typed = false, keyAct = false, pressed = false, timer = 0,
      keysAfterPause = false, wordTainted = false, tapFrom = null, tapped = false,
      lastPress = -1, pressPaused = false, painting = false,
      modifiers = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock'];
  function now() { return performance.now(); }
  function focused() { return document.activeElement === button; }
  function pointerArmed() { return focusedAt >= 0 && now() - focusedAt >= armMs; }
  function quiet() {
    return visibleAt >= 0 && now() - visibleAt >= armMs
        && now() - Math.max(lastKey, visibleAt) >= pauseMs;
  }
  function keyReady() { return focused() && reached && !typed && quiet(); }
  function wordReady() { return !wordTainted && word.value.replace(/\s/g, '') === code; }
  function look() {
    clearTimeout(timer); timer = 0;
    var ready = pointerReady || keyReady() || wordReady();
    button.setAttribute('aria-disabled', ready ? 'false' : 'true');
    if (!ready && focused() && reached && !typed && visibleAt >= 0)
      timer = setTimeout(look, Math.max(armMs - (now() - visibleAt),
                                        pauseMs - (now() - Math.max(lastKey, visibleAt)), 0) + 20);
  }
  // The page counts as shown from its first frame on the screen, not from when this script
  // runs: on a loaded machine that can be a good part of a second before anything is drawn,
  // and a page the user could not yet see cannot have been read. The second animation frame
  // begins once the first has been drawn; the moment is marked for whoever measures the page.
  function paint() {
    if (painting) return;
    painting = true;
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      painting = false;
      if (document.visibilityState === 'visible' && visibleAt < 0) {
        visibleAt = now(); performance.mark('shown', { startTime: visibleAt });
      }
      watch();
    }); });
  }
  function watch() {
    var visible = document.visibilityState === 'visible';
    if (!visible) visibleAt = -1;
    else if (visibleAt < 0) paint();
    if (visibleAt < 0 || !document.hasFocus()) {
      focusedAt = -1; pointerReady = false; outside = false;
    } else if (focusedAt < 0) {
      focusedAt = now();
    }
    look();
  }
  function onButton(e) {
    var r = button.getBoundingClientRect();
    return e.clientX >= r.left && e.clientX < r.right && e.clientY >= r.top && e.clientY < r.bottom;
  }
  document.addEventListener('pointermove', function (e) {
    if (!e.isTrusted || e.buttons || !pointerArmed()) return;
    if (!onButton(e)) outside = true;
    else if (outside && !pointerReady) { pointerReady = true; look(); }
  }, true);
  document.addEventListener('keydown', function (e) {
    if (!e.isTrusted || modifiers.indexOf(e.key) >= 0) return;
    if (!e.repeat) {
      var activates = e.key === 'Enter' || e.key === ' ', paused = quiet();
      keyAct = activates && keyReady();
      // A pointer press that ended off the button does not make this key's click its own,
      // nor does a key in the middle of a tap.
      pressed = false; tapFrom = null; tapped = false;
      // Tabs pressed one after another count as the one after the pause that began them:
      // the heading and the browser's own stops lie before the button.
      tabAfterPause = e.key === 'Tab' && (paused || tabAfterPause);
      // Keys that follow one another without a pause are one run, begun after a pause or not.
      keysAfterPause = paused || (keysAfterPause && now() - lastKey < pauseMs);
      if (focused() && !activates && e.key !== 'Tab') typed = true;
    }
    lastKey = now();
    look();
  }, true);
  // Focus that comes with no Tab the page saw (from the browser's own bar, back to the
  // window) reaches nothing.
  button.addEventListener('focus', function () {
    reached = tabAfterPause; typed = false; tabAfterPause = false; look();
  });
  button.addEventListener('blur', function () { reached = false; look(); });
  document.addEventListener('pointerdown', function (e) {
    if (!e.isTrusted) return;
    pressPaused = quiet() && now() - lastPress >= pauseMs;
    lastPress = now();
  }, true);
  button.addEventListener('pointerdown', function (e) {
    pressed = e.isTrusted; tapped = false;
    tapFrom = e.isTrusted && e.isPrimary && e.pointerType === 'touch' && pressPaused
                  ? e.pointerId : null;
  });
  // A touch is the button's until it ends, wherever the finger goes; it taps only where it
  // ends on the button.
  document.addEventListener('pointerup', function (e) {
    tapped = e.isTrusted && e.pointerId === tapFrom && onButton(e); tapFrom = null;
  }, true);
  document.addEventListener('pointercancel', function () {
    tapFrom = null; tapped = false;
  }, true);
  // A press the button does not take does not give it the focus either.
  button.addEventListener('mousedown', function (e) {
    if (!pointerReady && !tapped) e.preventDefault();
  });
  button.addEventListener('click', function (e) {
    var taken = e.isTrusted && (wordReady() || (pressed ? pointerReady || tapped : keyAct));
    pressed = false; keyAct = false; tapped = false;
    if (!taken) { e.preventDefault(); early.hidden = false; }
  });
  // What keys already coming type into the field stays until the field has been emptied:
  // a user typing on for another page may type just the code. Text that comes with no key
  // (dictation, a paste from the menu) comes after a pause.
  word.addEventListener('input', function () {
    if (!word.value) wordTainted = false;
    else if (!keysAfterPause && !quiet()) wordTainted = true;
    look();
  });
  word.addEventListener('keydown', function (e) {
    if (e.isTrusted && e.key === 'Enter' && wordReady()) {
      e.preventDefault(); button.form.requestSubmit();
    }
  });
  document.addEventListener('visibilitychange', watch);
  window.addEventListener('focus', watch);
  window.addEventListener('blur', watch);
  button.disabled = false; word.disabled = false;
  watch();
})();
)";

} // namespace

CommandConfirmation::CommandConfirmation() : key(randomBytes(32))
{
}

QByteArray CommandConfirmation::hostTag(const QString& host) const
{
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(QByteArrayLiteral("host "));
    code.addData(host.toUtf8());
    return code.result().left(TagBytes);
}

QByteArray CommandConfirmation::signature(const QByteArray& nonce, qint64 issuedMs,
                                          const QByteArray& tag, const QByteArray& target) const
{
    QByteArray time(TimeBytes, Qt::Uninitialized);
    qToBigEndian(issuedMs, time.data());
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(nonce);
    code.addData(time);
    code.addData(tag);
    code.addData(target);
    return code.result().left(SignatureBytes);
}

bool CommandConfirmation::carriesToken(const HttpRequest& request)
{
    return request.method == "POST" && request.body.startsWith(TokenField + '=')
           && request.body.size() > TokenField.size() + 1;
}

QString CommandConfirmation::foreignFormRefusal()
{
    return tr("The confirmation was sent by a page other than this server's own, so it does "
              "not run the command.");
}

HttpReply CommandConfirmation::page(const Subject& subject, const QByteArray& target,
                                    const QString& host, qint64 nowMs, const QString& refusal)
{
    // Unguessable: 128 bits from the system's generator, and signed for this target and host.
    const QByteArray nonce = randomBytes(NonceBytes);
    QByteArray time(TimeBytes, Qt::Uninitialized);
    qToBigEndian(nowMs, time.data());
    const QByteArray tag = hostTag(host);
    const QByteArray token = (nonce + time + tag + signature(nonce, nowMs, tag, target)).toHex();
    // The page's own script and style, and nothing else, may run.
    const QString scriptNonce = QString::fromLatin1(randomBytes(NonceBytes).toBase64());
    // Typed to confirm: what a page of another site makes the user type cannot be it.
    const QString code = QString::number(QRandomGenerator::system()->bounded(CodeSpan))
                             .rightJustified(CodeDigits, '0');

    QString rows;
    for (auto it = subject.args.constBegin(); it != subject.args.constEnd(); ++it) {
        rows += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>")
                    .arg(escaped(it.key()), escaped(it.value()));
    }
    const QString arguments =
        rows.isEmpty() ? QStringLiteral("<p>%1</p>").arg(escaped(tr("No arguments.")))
                       : QStringLiteral("<table>%1</table>").arg(rows);
    QString what;
    if (!refusal.isEmpty())
        what += QStringLiteral("<p class=\"refused\" role=\"alert\">%1</p>").arg(escaped(refusal));
    if (!subject.consequence.isEmpty())
        what += QStringLiteral("<p class=\"what\">%1</p>").arg(escaped(subject.consequence));
    if (!subject.description.isEmpty() && subject.description != subject.consequence)
        what += QStringLiteral("<p>%1</p>").arg(escaped(subject.description));
    // Put together piece by piece: the arguments are the client's, and must not be read as
    // place markers of the page. The heading takes the focus too, so that a user coming back
    // from the browser's own bar reaches the button with a Tab the page sees.
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>")
        + escaped(tr("Run a command?")) + QStringLiteral("</title><style nonce=\"") + scriptNonce
        + QStringLiteral("\">body{font-family:sans-serif;max-width:40em;margin:2em auto}"
                         "th,td{text-align:left;padding:.2em .6em;word-break:break-all}"
                         ".what{font-size:1.25em;font-weight:bold}"
                         ".refused{border-left:.3em solid #c00;padding-left:.6em}"
                         "button{font-size:1.1em;padding:.4em 1em}"
                         "button[aria-disabled=true]{opacity:.5;cursor:default}"
                         // A finger or a pen that cannot hover is taken at a tap, without
                         // the look the pointer gives.
                         "@media (hover:none){button[aria-disabled=true]{opacity:1}}"
                         "</style></head>"
                         "<body><h1 tabindex=\"0\">")
        + escaped(tr("Run a command?")) + QStringLiteral("</h1>") + what + QStringLiteral("<p>")
        + escaped(tr("A link or a page asks this computer's Tarvex to run a command that "
                     "changes something. It runs only if you confirm."))
        + QStringLiteral("</p><p><code>") + escaped(subject.command)
        + QStringLiteral("</code></p>") + arguments
        + QStringLiteral("<form method=\"post\"><input type=\"hidden\" name=\"")
        + QString::fromLatin1(TokenField) + QStringLiteral("\" value=\"")
        + QString::fromLatin1(token)
        + QStringLiteral("\"><button id=\"run\" type=\"submit\" disabled>")
        + escaped(tr("Run the command")) + QStringLiteral("</button></form><p>")
        + escaped(tr("To confirm, move the pointer onto the button a moment after this page "
                     "is shown and click it, or tap it; or, having read the page, press Tab "
                     "to reach the button and, a moment later, Enter or Space."))
        + QStringLiteral("</p><p><label for=\"word\">")
        + escaped(tr("Or type the code %1 here and press Enter:").arg(code))
        + QStringLiteral("</label> <input id=\"word\" inputmode=\"numeric\" "
                         "autocomplete=\"off\" size=\"6\" disabled>")
        + QStringLiteral("</p><p id=\"early\" role=\"alert\" hidden>")
        + escaped(tr("The button did not take that: keys typed on and clicks made for another "
                     "page do not confirm. Move the pointer away and back onto the button, or "
                     "tap it a moment later, or leave the keys a moment, press Tab and, a "
                     "moment later, Enter or Space; or type the code, having emptied its "
                     "field."))
        + QStringLiteral("</p><noscript><p>")
        + escaped(tr("This browser runs no script on this page, so the command cannot be "
                     "confirmed here."))
        + QStringLiteral("</p></noscript><p>")
        + escaped(tr("Close this page to leave everything as it is."))
        + QStringLiteral("</p><script nonce=\"") + scriptNonce + QStringLiteral("\">")
        + QString::fromLatin1(ButtonScript).arg(ArmMs).arg(KeyPauseMs).arg(code)
        + QStringLiteral("</script></body></html>");

    HttpReply reply;
    reply.body = html.toUtf8();
    // No header lets a page of another origin read it (the token), frame it or keep it.
    reply.headers = {
        {"Content-Type", "text/html; charset=UTF-8"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'nonce-" + scriptNonce.toLatin1() + "'; style-src 'nonce-"
             + scriptNonce.toLatin1()
             + "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "same-origin"},
        {"Cache-Control", "no-store"},
        {"Content-Length", QByteArray::number(reply.body.size())},
    };
    return reply;
}

void CommandConfirmation::expire(qint64 nowMs)
{
    // A token made before nowMs - LifetimeMs has expired whatever is kept of it.
    const qint64 past = nowMs - LifetimeMs;
    for (auto it = usedBy.begin(); it != usedBy.end();) {
        Used& used = it.value();
        for (auto token = used.issued.begin(); token != used.issued.end();) {
            if (token.value() < past) {
                token = used.issued.erase(token);
                --weight;
            } else {
                ++token;
            }
        }
        if (used.floorMs < past)
            used.floorMs = -1;
        if (used.issued.isEmpty() && used.floorMs < 0) {
            it = usedBy.erase(it);
            --weight;
        } else {
            ++it;
        }
    }
    if (floorMs < past)
        floorMs = -1;
}

void CommandConfirmation::dropOldest(Used& used)
{
    const auto oldest = std::min_element(used.issued.begin(), used.issued.end());
    used.floorMs = std::max(used.floorMs, oldest.value());
    used.issued.erase(oldest);
    --weight;
}

void CommandConfirmation::keep(const QByteArray& tag, const QByteArray& nonce, qint64 issuedMs)
{
    auto mine = usedBy.find(tag);
    if (mine == usedBy.end()) {
        mine = usedBy.insert(tag, Used());
        ++weight;
    }
    mine->issued.insert(nonce, issuedMs);
    ++weight;
    if (mine->issued.size() > MaxUsedPerHost)
        dropOldest(*mine);
    // Hosts beyond count (addresses of many networks) give up their tokens from the one that
    // holds the most; once each holds one alone, the oldest host is forgotten, and every page
    // made before its floor asks again.
    while (weight > MaxUsed) {
        auto heaviest = usedBy.end();
        auto oldest = usedBy.end();
        for (auto it = usedBy.begin(); it != usedBy.end(); ++it) {
            if (heaviest == usedBy.end() || it->issued.size() > heaviest->issued.size())
                heaviest = it;
            if (it->issued.isEmpty()
                && (oldest == usedBy.end() || it->floorMs < oldest->floorMs))
                oldest = it;
        }
        if (heaviest->issued.size() > 1 || oldest == usedBy.end()) {
            dropOldest(*heaviest);
            continue;
        }
        floorMs = std::max(floorMs, oldest->floorMs);
        usedBy.erase(oldest);
        --weight;
    }
}

CommandConfirmation::Verdict CommandConfirmation::confirms(const HttpRequest& request,
                                                           qint64 nowMs)
{
    Verdict verdict;
    if (!carriesToken(request))
        return verdict;
    const QString again = tr("Confirm again on this page if you want the command to run.");
    const QByteArray token =
        QByteArray::fromHex(request.body.mid(TokenField.size() + 1).trimmed());
    const QByteArray nonce = token.first(std::min<qsizetype>(token.size(), NonceBytes));
    const qint64 issuedMs = token.size() == TokenBytes
                                ? qFromBigEndian<qint64>(token.constData() + NonceBytes)
                                : 0;
    const QByteArray tag = token.mid(NonceBytes + TimeBytes, TagBytes);
    if (token.size() != TokenBytes
        || token.sliced(TokenBytes - SignatureBytes)
               != signature(nonce, issuedMs, tag, request.target)) {
        verdict.refusal = tr("This page was not made by this run of Tarvex for this command "
                             "(Tarvex may have been started again since), so it does not "
                             "confirm.")
                          + QLatin1Char(' ') + again;
        return verdict;
    }
    expire(nowMs);
    if (nowMs > issuedMs + LifetimeMs) {
        verdict.refusal = tr("This page was open for more than ten minutes, so it no longer "
                             "confirms.")
                          + QLatin1Char(' ') + again;
        return verdict;
    }
    const auto mine = usedBy.constFind(tag);
    if (mine != usedBy.cend() && mine->issued.contains(nonce)) {
        verdict.refusal = tr("This confirmation was used already: the command ran once and "
                             "does not run again from it.");
        return verdict;
    }
    if (issuedMs <= floorMs || (mine != usedBy.cend() && issuedMs <= mine->floorMs)) {
        verdict.refusal = tr("This page was made before this computer confirmed many other "
                             "pages, so it no longer confirms.")
                          + QLatin1Char(' ') + again;
        return verdict;
    }
    // Good once.
    keep(tag, nonce, issuedMs);
    verdict.confirmed = true;
    return verdict;
}

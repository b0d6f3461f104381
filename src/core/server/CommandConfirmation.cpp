#include "core/server/CommandConfirmation.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QtEndian>

#include <iterator>

namespace {

constexpr int NonceBytes = 16;
constexpr int TimeBytes = 8;
constexpr int SignatureBytes = 16;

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

// Enables the button once the page has been visible and focused for `armMs` and the pointer
// then comes onto the button from elsewhere, or a key is pressed; hidden or unfocused, the
// page starts over. A pointer that rests where the button appears (a click meant for the
// page that was there before) never enables it, however long it waits or clicks.
const char* const ButtonScript = R"(
(function () {
  var button = document.getElementById('run'), armMs = %1, timer = 0, armed = false,
      outside = false;
  function shown() { return document.visibilityState === 'visible' && document.hasFocus(); }
  function disarm() {
    clearTimeout(timer); timer = 0; armed = false; outside = false; button.disabled = true;
  }
  function watch() {
    if (!shown()) { disarm(); return; }
    if (!armed && !timer)
      timer = setTimeout(function () { timer = 0; if (shown()) armed = true; else disarm(); },
                         armMs);
  }
  function onButton(e) {
    var r = button.getBoundingClientRect();
    return e.clientX >= r.left && e.clientX < r.right && e.clientY >= r.top && e.clientY < r.bottom;
  }
  document.addEventListener('pointermove', function (e) {
    if (!armed || !e.isTrusted || e.buttons) return;
    if (!onButton(e)) outside = true;
    else if (outside) button.disabled = false;
  }, true);
  document.addEventListener('keydown', function (e) {
    if (armed && e.isTrusted && !e.repeat) button.disabled = false;
  }, true);
  document.addEventListener('visibilitychange', watch);
  window.addEventListener('focus', watch);
  window.addEventListener('blur', disarm);
  watch();
})();
)";

} // namespace

CommandConfirmation::CommandConfirmation() : key(randomBytes(32))
{
}

QByteArray CommandConfirmation::signature(const QByteArray& nonce, qint64 issuedMs,
                                          const QByteArray& target) const
{
    QByteArray time(TimeBytes, Qt::Uninitialized);
    qToBigEndian(issuedMs, time.data());
    QMessageAuthenticationCode code(QCryptographicHash::Sha256, key);
    code.addData(nonce);
    code.addData(time);
    code.addData(target);
    return code.result().left(SignatureBytes);
}

HttpReply CommandConfirmation::page(const Subject& subject, const QByteArray& target,
                                    qint64 nowMs)
{
    // Unguessable: 128 bits from the system's generator, and signed for this target.
    const QByteArray nonce = randomBytes(NonceBytes);
    QByteArray time(TimeBytes, Qt::Uninitialized);
    qToBigEndian(nowMs, time.data());
    const QByteArray token = (nonce + time + signature(nonce, nowMs, target)).toHex();
    // The page's own script and style, and nothing else, may run.
    const QString scriptNonce = QString::fromLatin1(randomBytes(NonceBytes).toBase64());

    QString rows;
    for (auto it = subject.args.constBegin(); it != subject.args.constEnd(); ++it) {
        rows += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>")
                    .arg(escaped(it.key()), escaped(it.value()));
    }
    const QString arguments =
        rows.isEmpty() ? QStringLiteral("<p>%1</p>").arg(escaped(tr("No arguments.")))
                       : QStringLiteral("<table>%1</table>").arg(rows);
    QString what;
    if (!subject.consequence.isEmpty())
        what += QStringLiteral("<p class=\"what\">%1</p>").arg(escaped(subject.consequence));
    if (!subject.description.isEmpty() && subject.description != subject.consequence)
        what += QStringLiteral("<p>%1</p>").arg(escaped(subject.description));
    // Put together piece by piece: the arguments are the client's, and must not be read as
    // place markers of the page.
    const QString html =
        QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>")
        + escaped(tr("Run a command?")) + QStringLiteral("</title><style nonce=\"") + scriptNonce
        + QStringLiteral("\">body{font-family:sans-serif;max-width:40em;margin:2em auto}"
                         "th,td{text-align:left;padding:.2em .6em;word-break:break-all}"
                         ".what{font-size:1.25em;font-weight:bold}"
                         "button{font-size:1.1em;padding:.4em 1em}</style></head><body><h1>")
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
        + escaped(tr("The button becomes available a moment after this page is shown: move "
                     "the pointer onto it, or press a key."))
        + QStringLiteral("</p><noscript><p>")
        + escaped(tr("This browser runs no script on this page, so the command cannot be "
                     "confirmed here."))
        + QStringLiteral("</p></noscript><p>")
        + escaped(tr("Close this page to leave everything as it is."))
        + QStringLiteral("</p><script nonce=\"") + scriptNonce + QStringLiteral("\">")
        + QString::fromLatin1(ButtonScript).arg(ArmMs)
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

bool CommandConfirmation::confirms(const HttpRequest& request, qint64 nowMs)
{
    if (request.method != "POST" || !request.body.startsWith(TokenField + '='))
        return false;
    const QByteArray token =
        QByteArray::fromHex(request.body.mid(TokenField.size() + 1).trimmed());
    if (token.size() != NonceBytes + TimeBytes + SignatureBytes)
        return false;
    const QByteArray nonce = token.first(NonceBytes);
    const qint64 issuedMs = qFromBigEndian<qint64>(token.constData() + NonceBytes);
    if (token.sliced(NonceBytes + TimeBytes) != signature(nonce, issuedMs, request.target))
        return false;
    for (auto it = used.begin(); it != used.end();)
        it = it.value() < nowMs ? used.erase(it) : std::next(it);
    if (nowMs > issuedMs + LifetimeMs || used.contains(nonce) || used.size() >= MaxUsed)
        return false;
    // Good once.
    used.insert(nonce, issuedMs + LifetimeMs);
    return true;
}

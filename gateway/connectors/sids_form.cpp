/*
 * Builds the percent-encoded form that reports one received frame, and joins it to a base URL.
 * query() writes the fields in a fixed order through addField, and requestUrl() appends that
 * result to the trimmed base, keeping any query the base already has.
 */
#include "sids_form.h"

namespace zgw {

namespace {

void addField(QByteArray &out, const char *name, const QString &value)
{
    // Only the first field has no leading '&', so the form never starts with a separator.
    if (!out.isEmpty())
        out.append('&');
    out.append(name);
    out.append('=');
    // Names go in raw and only the value is percent-encoded, so an '&' or '=' inside a value
    // cannot split a field.
    out.append(QUrl::toPercentEncoding(value));
}

} // namespace

QString SidsForm::timestamp(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzzZ"));
}

QByteArray SidsForm::query() const
{
    QByteArray out;
    addField(out, "noradID", noradId);
    addField(out, "source", source);
    addField(out, "locator", QStringLiteral("longLat"));
    addField(out, "longitude", longitude);
    addField(out, "latitude", latitude);
    addField(out, "version", QStringLiteral("1.6.6"));
    addField(out, "timestamp", timestamp(time));
    addField(out, "frame", QString::fromLatin1(frame.toHex().toUpper()));
    return out;
}

QUrl SidsForm::requestUrl(const QString &baseUrl, const QByteArray &query)
{
    const QUrl base(baseUrl.trimmed());
    // An invalid URL encodes as nothing, which the query alone would turn into a valid relative one.
    if (!base.isValid())
        return QUrl();
    QByteArray encoded = base.toEncoded(QUrl::RemoveFragment);
    // A base such as "...?key=1" becomes "...?key=1&noradID=...". The fragment was removed above,
    // so the form is not appended inside it.
    encoded.append(base.hasQuery() ? '&' : '?');
    encoded.append(query);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

} // namespace zgw

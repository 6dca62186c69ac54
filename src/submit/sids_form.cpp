#include "submit/sids_form.h"

#include <QUrl>

#include <cmath>

#include "decoders/time_stamp_frame.h"

namespace qz7rv {

namespace {

QString Degrees(double degrees, char positive, char negative) {
  return QString::number(std::fabs(degrees), 'f', 4) + QLatin1Char(degrees < 0 ? negative : positive);
}

// Every byte of a value other than letters, digits and "-._~" goes
// percent-encoded, so "+", "&" and "=" keep their meaning as data.
QByteArray FormValue(const QString& value) { return QUrl::toPercentEncoding(value); }

}  // namespace

QString SidsTimeStamp(std::int64_t utcMilliseconds) {
  // "YYYY-MM-DD HH:MM:SS.mmm UTC", the stamp the capture gives back, as ISO 8601.
  std::string text = FormatUtcMilliseconds(utcMilliseconds).substr(0, 23);
  text[10] = 'T';
  return QString::fromLatin1(text + 'Z');
}

QString SidsLatitude(double degrees) { return Degrees(degrees, 'N', 'S'); }
QString SidsLongitude(double degrees) { return Degrees(degrees, 'E', 'W'); }

SidsForm::SidsForm(const StationIdentity& station, const QString& version)
    : head_("noradID=" + FormValue(QString::fromStdString(station.noradId)) + "&source=" +
            FormValue(QString::fromLatin1(QByteArray::fromStdString(station.callsign))) + "&timestamp="),
      tail_("&locator=longLat&longitude=" + FormValue(SidsLongitude(station.longitude)) +
            "&latitude=" + FormValue(SidsLatitude(station.latitude)) + "&version=" + FormValue(version)) {}

QByteArray SidsForm::Body(std::span<const std::uint8_t> kissFrame, std::int64_t utcMilliseconds) const {
  const std::span<const std::uint8_t> ax25 = kissFrame.empty() ? kissFrame : kissFrame.subspan(1);
  const QByteArray stamp = FormValue(SidsTimeStamp(utcMilliseconds));
  QByteArray body;
  body.reserve(head_.size() + stamp.size() + 7 + 2 * static_cast<qsizetype>(ax25.size()) + tail_.size());
  body += head_;
  body += stamp;
  body += "&frame=";
  // Hex digits need no encoding.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const std::uint8_t byte : ax25) {
    body += kDigits[byte >> 4];
    body += kDigits[byte & 0x0F];
  }
  body += tail_;
  return body;
}

}  // namespace qz7rv

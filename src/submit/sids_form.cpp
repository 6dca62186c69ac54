#include "submit/sids_form.h"

#include <QUrl>

#include <utility>

#include <cmath>

#include "decoders/time_stamp_frame.h"

namespace qz7rv {

namespace {

QString Degrees(double degrees, char positive, char negative) {
  return QString::number(std::fabs(degrees), 'f', 4) + QLatin1Char(degrees < 0 ? negative : positive);
}

}  // namespace

QString SidsTimeStamp(std::int64_t utcMilliseconds) {
  // "YYYY-MM-DD HH:MM:SS.mmm UTC", the stamp the capture gives back, as ISO 8601.
  std::string text = FormatUtcMilliseconds(utcMilliseconds).substr(0, 23);
  text[10] = 'T';
  return QString::fromLatin1(text + 'Z');
}

QString SidsLatitude(double degrees) { return Degrees(degrees, 'N', 'S'); }
QString SidsLongitude(double degrees) { return Degrees(degrees, 'E', 'W'); }

QByteArray SidsFormBody(const StationIdentity& station, std::span<const std::uint8_t> kissFrame,
                        std::int64_t utcMilliseconds, const QString& version) {
  const std::span<const std::uint8_t> ax25 = kissFrame.empty() ? kissFrame : kissFrame.subspan(1);
  const QByteArray hex =
      QByteArray(reinterpret_cast<const char*>(ax25.data()), static_cast<qsizetype>(ax25.size())).toHex().toUpper();
  const std::pair<const char*, QString> fields[] = {
      {"noradID", QString::fromStdString(station.noradId)},
      {"source", QString::fromLatin1(QByteArray::fromStdString(station.callsign))},
      {"timestamp", SidsTimeStamp(utcMilliseconds)},
      {"frame", QString::fromLatin1(hex)},
      {"locator", QStringLiteral("longLat")},
      {"longitude", SidsLongitude(station.longitude)},
      {"latitude", SidsLatitude(station.latitude)},
      {"version", version},
  };
  // Every byte of a value other than letters, digits and "-._~" goes
  // percent-encoded, so "+", "&" and "=" keep their meaning as data.
  QByteArray body;
  for (const auto& [name, value] : fields) {
    if (!body.isEmpty()) body += '&';
    body += name;
    body += '=';
    body += QUrl::toPercentEncoding(value);
  }
  return body;
}

}  // namespace qz7rv

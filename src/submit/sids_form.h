#pragma once

// One frame as the Simple Downlink Share Convention (SiDS) posts it to a
// telemetry server such as SatNOGS DB: an HTML form of the station, the
// frame's capture time and the frame's bytes.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <span>
#include <string>

namespace qz7rv {

// Who shares: the satellite's catalogue number and the station that heard it.
struct StationIdentity {
  std::string noradId;   // decimal digits
  std::string callsign;  // the station's own
  double latitude = 0;   // decimal degrees, north positive
  double longitude = 0;  // decimal degrees, east positive
};

// "2026-12-13T04:31:31.250Z" for milliseconds since 1970-01-01 UTC.
QString SidsTimeStamp(std::int64_t utcMilliseconds);
// "45.6789N" / "45.6789S"; "12.3456E" / "12.3456W".
QString SidsLatitude(double degrees);
QString SidsLongitude(double degrees);

// The body of the POST (application/x-www-form-urlencoded): noradID,
// source, timestamp, frame (the AX.25 frame without the KISS command byte,
// as upper-case hex), locator=longLat, longitude, latitude and version.
// What the station and the version give is encoded once; each frame adds
// its time stamp and its hex.
class SidsForm {
 public:
  SidsForm(const StationIdentity& station, const QString& version);
  // `kissFrame` is a decoded KISS frame, command byte first.
  QByteArray Body(std::span<const std::uint8_t> kissFrame, std::int64_t utcMilliseconds) const;

 private:
  QByteArray head_;  // "noradID=...&source=...&timestamp="
  QByteArray tail_;  // "&locator=longLat&longitude=...&latitude=...&version=..."
};

}  // namespace qz7rv

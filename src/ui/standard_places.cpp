/*
 * Locates the config file, picks a default screenshot directory and creates it, converting paths
 * between Qt strings and the file system's byte encoding.
 */
#include "ui/standard_places.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "files/station_places.h"

namespace qz7rv {

std::optional<std::string> FindProgramConfigFile(const QString& programDirectory) {
  return FindConfigFile(PlaceEnvironment::FromProcess(QFile::encodeName(programDirectory).toStdString()));
}

std::string DefaultImageDirectory(const QString& programDirectory) {
  QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  // An empty location means the system names no pictures directory, so the program directory is
  // used.
  if (pictures.isEmpty()) pictures = programDirectory;
  return QFile::encodeName(pictures).toStdString() + "/";
}

bool CreateImageDirectory(const std::string& directory) {
  // mkpath also returns true when the directory already exists.
  return QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(directory)));
}

}  // namespace qz7rv

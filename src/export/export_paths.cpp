/*
 * Derives output paths from an input path by plain string work. FileNamePart finds the name after
 * the last slash or backslash, and WithExtension uses it so that only a dot inside that name
 * counts as an extension.
 */
#include "export/export_paths.h"

namespace qz7rv {

std::string_view FileNamePart(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

namespace {

// Replaces the extension of the file-name part (or appends one).
std::string WithExtension(std::string_view path, std::string_view extension) {
  // Example: "dir.v2/log" has nameStart 7 and its last dot at 3. Nothing is cut, so ".csv" gives
  // "dir.v2/log.csv".
  const std::size_t nameStart = path.size() - FileNamePart(path).size();
  const std::size_t dot = path.find_last_of('.');
  std::string out(dot != std::string_view::npos && dot >= nameStart ? path.substr(0, dot) : path);
  out += extension;
  return out;
}

}  // namespace

std::string ExportPath(std::string_view inputPath, std::string_view extension) {
  return WithExtension(inputPath, extension);
}

std::string ScreenshotBitmapPath(std::string_view imageDirectory, std::string_view inputPath) {
  std::string name(FileNamePart(inputPath));
  // Scanning resumes after each replacement, so "kssss" becomes "bmpss".
  for (std::size_t at = name.find("kss"); at != std::string::npos; at = name.find("kss", at + 3)) {
    name.replace(at, 3, "bmp");
  }
  std::string path(imageDirectory);
  path += "qz7rv_";
  path += WithExtension(name, ".bmp");
  return path;
}

std::string ScreenshotPngPath(std::string_view bitmapPath) {
  std::string_view stem = bitmapPath;
  if (stem.size() >= 4 && stem.substr(stem.size() - 4) == ".bmp") stem.remove_suffix(4);
  std::string out(stem);
  out += ".png";
  return out;
}

}  // namespace qz7rv

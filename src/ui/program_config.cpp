/*
 * Joins the program directory and the config file name with "/", then reads that file into
 * settings.
 */
#include "ui/program_config.h"

namespace qz7rv {

std::string ProgramConfigPath(const std::string& programDirectory) {
  return programDirectory + "/" + kConfigFileName;
}

ConfigSettings ReadProgramConfig(const std::string& programDirectory) {
  return ReadConfigFile(ProgramConfigPath(programDirectory));
}

}  // namespace qz7rv

/*
 * Finds the external programs and runs them as children whose exit codes are collected together. A
 * Pipeline gathers children through start() until wait() takes them all; its destructor waits too,
 * so none is left running unwaited.
 */
#include "pack/tools.h"

#include "pack/text.h"

bool pack::findTool(const std::string& name, std::string& path) {
  std::string variable = "TAGESBUND_PACK_";
  // "7z" gives TAGESBUND_PACK_7Z.
  for (const char c : name) variable += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  std::string given;
  if (platformPackEnvironment(variable.c_str(), given)) {
    if (platformPackFindProgram(given, path)) return true;
    complain("tagesbund-pack: Programm »" + shown(given) + "« aus " + variable + " nicht gefunden\n");
    // A variable that is set but leads nowhere is an error, with no fallback to the system's
    // search.
    return false;
  }
  if (platformPackFindProgram(name, path)) return true;
  complain("tagesbund-pack: Programm »" + name + "« nicht gefunden (" + platformPackProgramPlaces(name) +
           "; anderswo: " + variable + ")\n");
  return false;
}

pack::Pipeline::~Pipeline() { wait(); }

bool pack::Pipeline::start(const std::string& program, const std::vector<std::string>& arguments, PackHandle input,
                           PackHandle output) {
  PackChild child;
  const bool started = platformPackStart(program, arguments, input, output, child);
  // Fetched at once, before another call can replace it.
  const int error = platformPackError();
  if (!started) {
    complain("tagesbund-pack: »" + shown(program) + "« startet nicht: " + platformPackErrorText(error) + "\n");
    return false;
  }
  children_.push_back(child);
  names_.push_back(program);
  return true;
}

std::vector<int> pack::Pipeline::wait() {
  std::vector<int> codes;
  for (PackChild& child : children_) codes.push_back(platformPackWait(child));
  // Emptied so that the destructor does not wait for the same children again.
  children_.clear();
  return codes;
}

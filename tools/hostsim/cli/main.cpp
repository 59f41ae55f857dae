// hostsim: loads a plug-in DLL into an emulated host and reports what it did,
// or runs a 32-bit console program with its output and exit code (see
// help.cpp). main reads the options, runs, and turns mistakes into exit
// status 2 (a usage error) or 1.
#include <iostream>
#include <string>

#include "cli.h"

int main(int argc, char** argv) {
  using namespace hostsim::cli;
  bool json = false;
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    }
    json = json || a == "--json";
  }
  try {
    const Options options = ParseOptions(argc, argv);
    return options.program.empty() ? PrintDllRun(options, RunDll(options)) : RunProgram(options);
  } catch (const UsageError& e) {
    if (json)
      std::cout << "{\"error\":" << hostsim::JsonString(e.what())
                << ",\"usage\":true,\"ok\":false}\n";
    else
      std::cerr << "hostsim: " << e.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& e) {
    if (json)
      std::cout << "{\"error\":" << hostsim::JsonString(e.what()) << ",\"ok\":false}\n";
    else
      std::cerr << "hostsim: " << e.what() << "\n";
    return 1;
  }
}

// The downloads read back by programs of their own: the Excel file's parts
// by unzip, the SPSS file by pspp, as an owner's tools would read them.
#ifndef POLLWICK_TESTS_COLLECTOR_READ_BACK_H_
#define POLLWICK_TESTS_COLLECTOR_READ_BACK_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/temp_folder.h"

namespace pollwick::testing {

// What `command` prints on standard output.
inline std::string Printed(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, n);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return out;
}

// One part of an Excel file, as unzip gives it.
inline std::string XlsxPart(const std::string& file, const std::string& part) {
  return Printed("unzip -p '" + file + "' '" + part + "'");
}

// The SPSS file's variables, value labels and data as pspp lists them, in
// CSV.
inline std::string PsppListing(const std::string& file) {
  TempFolder work;
  WriteFile(work / "list.sps",
            "GET FILE='" + file + "'.\nDISPLAY DICTIONARY.\nLIST.\n");
  Printed("pspp -O format=csv -o '" + work / "out.csv" + "' '" +
          work / "list.sps" + "' >/dev/null");
  return ReadFile(work / "out.csv");
}

}  // namespace pollwick::testing

#endif  // POLLWICK_TESTS_COLLECTOR_READ_BACK_H_

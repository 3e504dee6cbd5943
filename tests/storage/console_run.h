// Runs a console on scripted input with standard output captured.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <functional>
#include <string>

#include "os/os.h"

// The output of a console run and how many input bytes it left unread.
struct ConsoleRun {
  std::string out;
  long unread = 0;
  ConsoleRun(const std::string& input, const std::function<void()>& console) {
    std::string text = input.empty() ? std::string(" ") : input;
    FILE* in = fmemopen(text.data(), text.size(), "r");
    if (input.empty()) std::fgetc(in);
    os::SetStandardInput(in);
    testing::internal::CaptureStdout();
    console();
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    unread = static_cast<long>(text.size()) - std::ftell(in);
    os::SetStandardInput(nullptr);
    std::fclose(in);
  }
  bool Has(const std::string& piece) const { return out.find(piece) != std::string::npos; }
  int Count(const std::string& piece) const {
    int n = 0;
    for (size_t at = out.find(piece); at != std::string::npos; at = out.find(piece, at + 1)) ++n;
    return n;
  }
};

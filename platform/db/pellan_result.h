// Outcome of a design-database call: success flag, error category and code,
// and a description. Failed results are thrown by ThrowIfFailed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace Pellan {

class Result {
 public:
  // ---- Construction ----
  Result() noexcept = default;  // success
  Result(bool success, int32_t category, int32_t code, std::string description)
      : success_(success), category_(category), code_(code), description_(std::move(description)) {}
  static Result Success() { return Result(); }
  static Result Failure(int32_t category, int32_t code, std::string description) {
    return Result(false, category, code, std::move(description));
  }

  // ---- Getters ----
  bool IsSuccess() const noexcept { return success_; }
  explicit operator bool() const noexcept { return success_; }
  int32_t GetErrorCategory() const noexcept { return category_; }
  int32_t GetErrorCode() const noexcept { return code_; }
  const std::string& GetDescription() const noexcept { return description_; }

  // ---- Setters ----
  void SetDescription(std::string description) { description_ = std::move(description); }

 private:
  bool success_ = true;
  int32_t category_ = 0;
  int32_t code_ = 0;
  std::string description_;
};

// Throws a copy of a failed result; returns for a successful one.
inline void ThrowIfFailed(const Result& result) {
  if (!result.IsSuccess()) throw result;
}

}  // namespace Pellan

// Outcome of a design-database call: success flag, error category and code,
// and a readable description. Failed results are thrown by ThrowIfFailed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace Pellan {

// Error categories: what kind of thing went wrong.
enum EResultCategory : int32_t {
  eCategoryModel = 1,        // objects, names, arguments
  eCategoryLock = 2,         // object locks
  eCategoryTransaction = 3,  // transactions and a busy database
  eCategoryIo = 4,           // the database file
};

// Error codes. Callers test 25, 90, 141, 201 and 206; the others are ours.
enum EResultCode : int32_t {
  // category 1
  eCodeEmptyHandle = 2,      // a call on an empty or released handle
  eCodeInvalidArgument = 3,  // an empty name, an empty handle argument, ...
  eCodeNameExists = 17,      // the name is taken in the snapshot
  eCodeNotConnected = 90,    // the pin is not connected to that net
  eCodeNoObject = 141,       // the Index names no live object of the kind asked for
  eCodeNotFound = 142,       // no object or attribute of that name
  eCodeCancelled = 145,      // an event observer refused the change
  eCodeWrongKind = 143,      // the operation does not apply to this kind of object
  eCodeContainerFull = 144,  // no serial left in the container
  eCodeViewExists = 201,     // the view exists already
  eCodeNoNet = 206,          // the graphical net has no net
  // category 2
  eCodeNotLocked = 30,        // a write through a handle whose lock was given up
  eCodeLockedElsewhere = 31,  // another client (another process) holds the object
  // category 3
  eCodeTransactionActive = 25,
  eCodeNoTransaction = 26,
  eCodeBusy = 27,  // another process held the database past the busy time-out
  eCodeTransactionFailed = 28,  // an error ended the transaction: only a rollback is left
  eCodeChanged = 29,  // another process committed inside a read scope: read it again from its start
  // category 4
  eCodeCannotOpen = 40,
  eCodeNotADatabase = 41,  // not a design database file
  eCodeDamaged = 42,       // the file is damaged (truncated, corrupt pages)
  eCodeIo = 43,            // read or write error
  eCodeDiskFull = 44,
  eCodeReadOnly = 45,
  eCodeNewerFormat = 46,  // written by a newer version of the library
  eCodeClosed = 47,       // the database was closed
};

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

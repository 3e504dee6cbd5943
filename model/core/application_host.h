// The callback interface through which the library tells the embedding
// application about events, the built-in host used when none is brought,
// and the holder that keeps the installed host.
#pragma once

#include "runtime/export.h"

class block;
class object;

// The host's callbacks. The library itself calls ShowMessage,
// OnSymbolBlockLoaded and OnBlockFreed; the rest serve the application.
class LINTARA_API IApplicationHost {
 public:
  // ---- Called by the library ----
  virtual void ShowMessage(const char* text) = 0;
  virtual void OnSymbolBlockLoaded(block* b) = 0;
  // Just before a block is destroyed.
  virtual void OnBlockFreed(block* b) = 0;

  // ---- Queries ----
  virtual int GetActiveWindowId() = 0;
  virtual int GetSelectionCount() = 0;
  virtual int GetGridSize() = 0;
  virtual int GetCursorX() = 0;
  virtual int GetCursorY() = 0;
  virtual int PromptYesNo(const char* question) = 0;
  virtual int PromptText(const char* prompt, char* buffer, int size) = 0;
  virtual int GetOpenSheetCount() = 0;
  virtual int GetUndoDepth() = 0;
  virtual int RunHostCommand(const char* command) = 0;
  virtual int GetLastErrorCode() = 0;
  virtual int QueryPlacement(int* x, int* y) = 0;
  virtual int ConfirmOverwrite(const char* path) = 0;
  virtual int CanClose(block* b) = 0;
  virtual bool AllowEdit(block* b) = 0;
  virtual bool AllowDelete(object* o) = 0;
  virtual bool AllowSave(block* b) = 0;
  virtual float GetDisplayScale() = 0;
  virtual void PrintLine(const char* text) = 0;
  virtual int* GetOption(const char* name, int* value) = 0;
  virtual int* GetStatusWord() = 0;

  // ---- Notifications ----
  virtual void OnBlockLoaded(block* b) = 0;
  virtual void OnBlockSaved(block* b) = 0;
  virtual void OnBlockChanged(block* b) = 0;
  virtual void OnObjectAdded(block* b, object* o) = 0;
  virtual void OnObjectRemoved(block* b, object* o) = 0;
  virtual void OnObjectChanged(block* b, object* o) = 0;
  virtual void OnSelectionChanged(block* b) = 0;
  virtual void OnSheetActivated(block* b) = 0;
  virtual void OnSheetClosed(block* b) = 0;
  virtual void OnProjectOpened(const char* path) = 0;
  virtual void OnProjectClosed() = 0;
  virtual void OnSettingsChanged() = 0;
  virtual void OnUnitChanged() = 0;
  virtual void OnStoreStarted(block* b) = 0;
  virtual void OnStoreFinished(block* b, bool success) = 0;
  virtual void OnLockFailed(block* b) = 0;
  virtual void OnReadOnlyOpened(block* b) = 0;
  virtual void OnNetRenamed(object* n, const char* name) = 0;
  virtual void OnBusChanged(object* b) = 0;
  virtual void OnRipperAdded(object* r) = 0;
  virtual void OnRipperRemoved(object* r) = 0;
  virtual void OnComponentPlaced(object* c) = 0;
  virtual void OnComponentReplaced(object* oldComp, object* newComp) = 0;
  virtual void OnAttributeChanged(object* t) = 0;
  virtual void OnLabelChanged(object* t) = 0;

  // ---- Display and status ----
  virtual void Redraw() = 0;
  virtual void RedrawBlock(block* b) = 0;
  virtual void RedrawObject(object* o) = 0;
  virtual void SetStatusText(const char* text) = 0;
  virtual void ClearStatusText() = 0;
  virtual void BeginProgress(const char* title, int steps) = 0;
  virtual void StepProgress(int step) = 0;
  virtual void EndProgress() = 0;
  virtual void BeginWait() = 0;
  virtual void EndWait() = 0;
  virtual void ShowWarning(const char* text) = 0;
  virtual void ShowError(const char* text) = 0;
  virtual void LogText(const char* text) = 0;
  virtual void FlushLog() = 0;
  virtual void SetTitle(const char* title) = 0;
  virtual void Beep() = 0;
  virtual void ProcessEvents() = 0;

  virtual ~IApplicationHost();
};

// The library's own host: every operation answers without effect.
class LINTARA_API DefaultApplicationHost : public IApplicationHost {
 public:
  DefaultApplicationHost();

  void ShowMessage(const char*) override {}
  void OnSymbolBlockLoaded(block*) override {}
  void OnBlockFreed(block*) override {}

  int GetActiveWindowId() override { return 0; }
  int GetSelectionCount() override { return 0; }
  int GetGridSize() override { return 0; }
  int GetCursorX() override { return 0; }
  int GetCursorY() override { return 0; }
  int PromptYesNo(const char*) override { return 0; }
  int PromptText(const char*, char*, int) override { return 0; }
  int GetOpenSheetCount() override { return 0; }
  int GetUndoDepth() override { return 0; }
  int RunHostCommand(const char*) override { return 0; }
  int GetLastErrorCode() override { return 0; }
  int QueryPlacement(int*, int*) override { return 0; }
  int ConfirmOverwrite(const char*) override { return 1; }
  int CanClose(block*) override { return 1; }
  bool AllowEdit(block*) override { return true; }
  bool AllowDelete(object*) override { return true; }
  bool AllowSave(block*) override { return true; }
  float GetDisplayScale() override { return 1.0f; }
  // Writes the text unchanged to standard output.
  void PrintLine(const char* text) override;
  // Writes 0 through value and returns it.
  int* GetOption(const char* name, int* value) override;
  // A static word that stays 0.
  int* GetStatusWord() override;

  void OnBlockLoaded(block*) override {}
  void OnBlockSaved(block*) override {}
  void OnBlockChanged(block*) override {}
  void OnObjectAdded(block*, object*) override {}
  void OnObjectRemoved(block*, object*) override {}
  void OnObjectChanged(block*, object*) override {}
  void OnSelectionChanged(block*) override {}
  void OnSheetActivated(block*) override {}
  void OnSheetClosed(block*) override {}
  void OnProjectOpened(const char*) override {}
  void OnProjectClosed() override {}
  void OnSettingsChanged() override {}
  void OnUnitChanged() override {}
  void OnStoreStarted(block*) override {}
  void OnStoreFinished(block*, bool) override {}
  void OnLockFailed(block*) override {}
  void OnReadOnlyOpened(block*) override {}
  void OnNetRenamed(object*, const char*) override {}
  void OnBusChanged(object*) override {}
  void OnRipperAdded(object*) override {}
  void OnRipperRemoved(object*) override {}
  void OnComponentPlaced(object*) override {}
  void OnComponentReplaced(object*, object*) override {}
  void OnAttributeChanged(object*) override {}
  void OnLabelChanged(object*) override {}

  void Redraw() override {}
  void RedrawBlock(block*) override {}
  void RedrawObject(object*) override {}
  void SetStatusText(const char*) override {}
  void ClearStatusText() override {}
  void BeginProgress(const char*, int) override {}
  void StepProgress(int) override {}
  void EndProgress() override {}
  void BeginWait() override {}
  void EndWait() override {}
  void ShowWarning(const char*) override {}
  void ShowError(const char*) override {}
  void LogText(const char*) override {}
  void FlushLog() override {}
  void SetTitle(const char*) override {}
  void Beep() override {}
  void ProcessEvents() override {}

  ~DefaultApplicationHost() override;

  // Two static words of the built-in host that stay 0.
  virtual int* GetHostWord();
  virtual int* GetHostWord2();
};

// Keeps the installed host; made on the first installation, never destroyed.
class LINTARA_API ApplicationHostHolder {
 public:
  explicit ApplicationHostHolder(IApplicationHost* host) : host_(host) {}
  virtual ~ApplicationHostHolder();

  IApplicationHost* GetHost() const noexcept { return host_; }
  void SetHost(IApplicationHost* host) noexcept { host_ = host; }
  // When set, the symbol converter takes the board-forwarding state from its
  // block-wide default.
  char GetOption() const noexcept { return option_; }
  void SetOption(char option) noexcept { option_ = option; }

 private:
  IApplicationHost* host_;
  char option_ = 0;
};

LINTARA_C_BEGIN
// The holder, null before the first installation.
LINTARA_API ApplicationHostHolder* GetApplicationHostHolder(void);
// The installed host; null while none is installed.
LINTARA_API IApplicationHost* GetApplicationHost(void);
// First call: makes the holder, then runs q_lintara_init(false) and returns
// its answer. Later calls replace the host and return 0.
LINTARA_API int SetApplicationHost(IApplicationHost* host);
// The same without running the initialisation; 0.
LINTARA_API int SetApplicationHostOnly(IApplicationHost* host);
// Installs the library's DefaultApplicationHost with SetApplicationHost,
// whose answer it returns. The host is made on the first call and kept for
// the process, so a saved pointer to it stays valid whatever is installed.
LINTARA_API int InstallBuiltInApplicationHost(void);
LINTARA_C_END

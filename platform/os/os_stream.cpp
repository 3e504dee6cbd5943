// Linux stdio under the stream layer: opening engine paths, and thin wrappers
// of the C library's stream calls so that nothing above calls them directly.
//
// StreamOpen resolves the path as the file services do (ResolvePath: "\" to
// "/", no drives, letter case of existing components ignored) and refuses
// directories, which the original platform cannot open as streams.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/os/os.h"

namespace os {

std::FILE* StreamOpen(const char* path, const char* mode) {
  std::string sys;
  if (path == nullptr || mode == nullptr || !ResolvePath(path, sys)) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st {};
  if (::stat(sys.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::fopen(sys.c_str(), mode);
}

int StreamClose(std::FILE* stream) { return std::fclose(stream); }
size_t StreamRead(void* buffer, size_t size, size_t count, std::FILE* stream) {
  return std::fread(buffer, size, count, stream);
}
size_t StreamWrite(const void* data, size_t size, size_t count, std::FILE* stream) {
  return std::fwrite(data, size, count, stream);
}
char* StreamGets(char* buffer, int size, std::FILE* stream) {
  return std::fgets(buffer, size, stream);
}
int StreamGetc(std::FILE* stream) { return std::getc(stream); }
int StreamUngetc(int c, std::FILE* stream) { return std::ungetc(c, stream); }
int StreamSeek(std::FILE* stream, long offset, int whence) {
  return std::fseek(stream, offset, whence);
}
long StreamTell(std::FILE* stream) { return std::ftell(stream); }
int StreamFlush(std::FILE* stream) { return std::fflush(stream); }
int StreamError(std::FILE* stream) { return std::ferror(stream); }

int ErrorNumber() { return errno; }
void SetErrorNumber(int code) { errno = code; }

}  // namespace os

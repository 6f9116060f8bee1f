// Owns the host side of the DOS services (to be filled in).
#include "platform/dos_services.h"

#include <fcntl.h>
#include <unistd.h>

struct DosServices::Impl {
  std::vector<std::string> params;
};

const HostCalls& RealHostCalls() {
  static const HostCalls calls{};
  return calls;
}

DriveTable DefaultDriveTable() {
  return {};
}

DosServices::DosServices(DriveTable, std::vector<std::string> hostWords, Clock& clockIn,
                         const HostCalls&)
    : clock(clockIn), impl(std::make_unique<Impl>()) {
  impl->params = std::move(hostWords);
}
DosServices::~DosServices() = default;
int DosServices::ParamCount() const {
  return static_cast<int>(impl->params.size());
}
std::string DosServices::ParamStr(int k) const {
  return k >= 1 && k <= ParamCount() ? impl->params[static_cast<size_t>(k - 1)] : std::string();
}
std::string DosServices::CurrentDir(int) {
  return "C:\\";
}
int DosServices::CurrentDrive() const {
  return 3;
}
int DosServices::ChangeDir(std::string_view) {
  return 0;
}
int DosServices::FindFirst(std::string_view, uint8_t, SearchRec&) {
  return 18;
}
int DosServices::FindNext(SearchRec&) {
  return 18;
}
int DosServices::OpenRead(std::string_view, FileId&) {
  return 2;
}
FileId DosServices::OpenReadOrStop(std::string_view, const char* where) {
  Fail(2, where);
}
FileId DosServices::CreateOrStop(std::string_view, const char* where) {
  Fail(3, where);
}
int DosServices::TestOpen(std::string_view) {
  return 2;
}
size_t DosServices::ReadOrStop(FileId, uint8_t*, size_t, const char*) {
  return 0;
}
void DosServices::WriteOrStop(FileId, const uint8_t*, size_t, const char*) {}
void DosServices::SeekOrStop(FileId, int64_t, const char*) {}
int64_t DosServices::SizeOrStop(FileId, const char*) {
  return 0;
}
int64_t DosServices::Offset(FileId) const {
  return 0;
}
bool DosServices::AtEnd(FileId) const {
  return true;
}
void DosServices::CloseOrStop(FileId, const char*) {}
void DosServices::EraseOrStop(std::string_view, const char*) {}
void DosServices::DiscardPartialFiles() noexcept {}
void DosServices::Fail(int code, const char* where) {
  throw ProgramEnd{code, true, "Runtime error " + std::to_string(code) + " at " + where + "."};
}
void DosServices::EndProgram(int code) {
  throw ProgramEnd{code, false, {}};
}
std::string DosServices::HostPath(std::string_view) {
  return {};
}
std::string DosServices::DosNameOf(const std::string&, const std::string& hostName) {
  return hostName;
}

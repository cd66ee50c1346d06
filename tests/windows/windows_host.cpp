// A Windows host of the driver: loads pelco_spectra_p.dll the way a host
// application does (LoadLibrary, then GetProcAddress by exact name), runs
// the shared known-answer cases through it, and checks what the loader and
// the version resource show. Prints every failure; exits 1 if there was any.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "cases/case_runner.h"
#include "psp_version.h"

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> failures;

void fail(const std::string &what) { failures.push_back(what); }

void fail(const std::string &where, const std::string &what) {
  std::string text = where;
  text += ": ";
  text += what;
  failures.push_back(text);
}

// The build puts the DLL beside this program; load it by full path so that
// no other copy on the search path is picked up.
std::wstring driverPath() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetModuleFileNameW(nullptr, path.data(),
                                static_cast<DWORD>(path.size()));
    if (length < path.size())
      break;
    path.resize(path.size() * 2);
  }
  path.resize(length);
  path.erase(path.find_last_of(L"\\/") + 1);
  for (const char *c = PSP_DRIVER_FILE; *c != '\0'; ++c)
    path += static_cast<wchar_t>(*c);
  return path;
}

bool resolveAll(HMODULE module, cases::DriverApi &api) {
  const std::vector<std::string> missing =
      cases::resolveByName(api, [module](const char *name) {
        return reinterpret_cast<void *>(GetProcAddress(module, name));
      });
  for (const std::string &name : missing)
    fail("GetProcAddress finds no " + name);
  return missing.empty();
}

void runCases(const cases::DriverApi &api, const std::string &where) {
  for (const std::string &failure : cases::runDriverCases(api))
    fail(where, failure);
  for (const std::string &failure : cases::checkDescriptors(api))
    fail(where, failure);
}

// The DLL's entry point from its PE header: the C runtime's startup, which
// hands every notification to DllMain and returns its answer (mingw-w64's
// runtime answers thread detach itself).
using EntryPoint = BOOL(WINAPI *)(HINSTANCE, DWORD, LPVOID);

EntryPoint entryPoint(HMODULE module) {
  auto *base = reinterpret_cast<unsigned char *>(module);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt =
      reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  return reinterpret_cast<EntryPoint>(base +
                                      nt->OptionalHeader.AddressOfEntryPoint);
}

bool runThread(LPTHREAD_START_ROUTINE body, void *argument, const char *what) {
  HANDLE thread = CreateThread(nullptr, 0, body, argument, 0, nullptr);
  if (thread == nullptr) {
    fail(std::string("cannot start the thread that ") + what);
    return false;
  }
  // Generous bound: the thread only runs the cases.
  const bool finished = WaitForSingleObject(thread, 120000) == WAIT_OBJECT_0;
  if (!finished)
    fail(std::string("the thread that ") + what + " did not finish");
  CloseHandle(thread);
  return finished;
}

struct Loaded {
  HMODULE module;
  cases::DriverApi api;
};

// Started while the DLL is loaded, so the loader notifies it of this thread
// (thread attach now, thread detach when it ends). Calls from this thread,
// then the thread notifications once more directly: the loader ignores what
// DllMain answers to them, so only a direct call shows it.
DWORD WINAPI whileLoaded(void *argument) {
  const auto *loaded = static_cast<const Loaded *>(argument);
  runCases(loaded->api, "second thread");
  EntryPoint entry = entryPoint(loaded->module);
  if (entry(loaded->module, DLL_THREAD_ATTACH, nullptr) != TRUE)
    fail("the load notification for thread attach does not report success");
  if (entry(loaded->module, DLL_THREAD_DETACH, nullptr) != TRUE)
    fail("the load notification for thread detach does not report success");
  return 0;
}

// Loads, uses and frees the DLL all on this thread.
DWORD WINAPI loadHere(void *argument) {
  const auto *path = static_cast<const std::wstring *>(argument);
  HMODULE module = LoadLibraryW(path->c_str());
  if (module == nullptr) {
    fail("LoadLibrary fails on a second thread, error " +
         std::to_string(GetLastError()));
    return 0;
  }
  cases::DriverApi api{};
  if (resolveAll(module, api))
    runCases(api, "loaded on a second thread");
  if (FreeLibrary(module) == 0)
    fail("FreeLibrary fails on a second thread");
  return 0;
}

std::string narrow(const wchar_t *text) {
  std::string out;
  for (; *text != L'\0'; ++text)
    out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// The version resource, as Explorer's Details tab and installers read it.
void checkVersionResource(const std::wstring &path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) {
    fail("the DLL has no version resource");
    return;
  }
  std::vector<unsigned char> data(size);
  if (GetFileVersionInfoW(path.c_str(), 0, size, data.data()) == 0) {
    fail("GetFileVersionInfo fails");
    return;
  }

  // Major.minor in the high word, patch.0 in the low one.
  const DWORD ms = static_cast<DWORD>(PSP_VERSION_MAJOR) << 16 |
                   static_cast<DWORD>(PSP_VERSION_MINOR);
  const DWORD ls = static_cast<DWORD>(PSP_VERSION_PATCH) << 16;
  void *value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", &value, &length) == 0 ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    fail("the version resource has no fixed part");
  } else {
    const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
    if (fixed->dwSignature != 0xFEEF04BDu)
      fail("the version resource's fixed part has a bad signature");
    if (fixed->dwFileVersionMS != ms || fixed->dwFileVersionLS != ls ||
        fixed->dwProductVersionMS != ms || fixed->dwProductVersionLS != ls)
      fail("numeric file or product version is not " PSP_VERSION);
    if (fixed->dwFileType != VFT_DLL)
      fail("the version resource does not say it is a DLL");
  }

  struct Field {
    const wchar_t *key;
    const char *expected;
  };
  const Field fields[] = {
      {L"\\StringFileInfo\\040904B0\\FileDescription", PSP_FILE_DESCRIPTION},
      {L"\\StringFileInfo\\040904B0\\ProductName", PSP_PRODUCT_NAME},
      {L"\\StringFileInfo\\040904B0\\FileVersion", PSP_VERSION},
      {L"\\StringFileInfo\\040904B0\\ProductVersion", PSP_VERSION},
  };
  for (const Field &field : fields) {
    const std::string name = narrow(field.key);
    if (VerQueryValueW(data.data(), field.key, &value, &length) == 0 ||
        length == 0) {
      fail("the version resource has no " + name);
      continue;
    }
    const std::string found = narrow(static_cast<const wchar_t *>(value));
    if (found == field.expected)
      continue;
    std::string text = "is \"" + found;
    text += "\", expected \"";
    text += field.expected;
    text += "\"";
    fail(name, text);
  }
}

} // namespace

int main() {
  const char *const arch = sizeof(void *) == 8 ? "x64" : "x86";
  const std::wstring path = driverPath();

  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    // Also what a load notification that reports failure gives.
    std::printf("FAILED: LoadLibrary(%s) fails, error %lu\n", PSP_DRIVER_FILE,
                static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  Loaded loaded{module, {}};
  if (resolveAll(module, loaded.api)) {
    runCases(loaded.api, "main thread");
    runThread(whileLoaded, &loaded, "calls the loaded DLL");
  }
  if (FreeLibrary(module) == 0)
    fail("FreeLibrary fails");
  if (GetModuleHandleW(path.c_str()) != nullptr)
    fail("the DLL is still loaded after FreeLibrary");

  runThread(loadHere, const_cast<std::wstring *>(&path),
            "loads and frees the DLL");
  if (GetModuleHandleW(path.c_str()) != nullptr)
    fail("the DLL is still loaded after the second thread freed it");

  checkVersionResource(path);

  for (const std::string &failure : failures)
    std::printf("FAILED: %s\n", failure.c_str());
  std::printf("%s host: 3 runs of %lu case rows, %lu failures\n", arch,
              static_cast<unsigned long>(std::size(cases::kDriverCases)),
              static_cast<unsigned long>(failures.size()));
  return failures.empty() ? 0 : 1;
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel.h"
#include "platform/winspool.h"

namespace {

platform::PrinterDriver SampleDriver() {
  platform::PrinterDriver d;
  d.name = L"Sample Driver";
  d.driverPath = L"/opt/drivers/sample/drv.so";
  d.dataFile = L"/opt/drivers/sample/data.gpd";
  d.configFile = L"/opt/drivers/sample/ui.so";
  d.dependentFiles = {L"/opt/drivers/sample/sample.ini", L"", L"/opt/drivers/sample/pipeline.xml"};
  d.defaultDataType = L"RAW";
  return d;
}

// Registers a printer for one test and removes it again.
class ScopedPrinter {
 public:
  ScopedPrinter(const std::wstring& name, const platform::PrinterDriver& driver)
      : m_name(name), m_handle(platform::RegisterPrinter(name, driver)) {}
  ~ScopedPrinter() { platform::UnregisterPrinter(m_name); }
  HANDLE Handle() const { return m_handle; }

 private:
  std::wstring m_name;
  HANDLE m_handle;
};

std::vector<std::wstring> DependentFiles(const wchar_t* p) {
  std::vector<std::wstring> names;
  for (; p && *p; p += names.back().size() + 1) names.emplace_back(p);
  return names;
}

TEST(GetPrinterDriverW, FollowsTheTwoCallBufferProtocol) {
  ScopedPrinter printer(L"Protocol Printer", SampleDriver());
  DWORD needed = 12345;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetPrinterDriverW(printer.Handle(), nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(DRIVER_INFO_3W));

  std::vector<BYTE> buffer(needed + 16, 0xCD);
  DWORD again = 0;
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetPrinterDriverW(printer.Handle(), nullptr, 3, buffer.data(), needed - 1, &again));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(again, needed);

  ASSERT_TRUE(GetPrinterDriverW(printer.Handle(), nullptr, 3, buffer.data(), needed, &again));
  EXPECT_EQ(again, needed);
  for (std::size_t i = needed; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCD) << "wrote past the size needed";

  const auto* info = reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data());
  EXPECT_EQ(info->cVersion, 3u);
  EXPECT_STREQ(info->pName, L"Sample Driver");
  EXPECT_STREQ(info->pEnvironment, L"Windows x64");
  EXPECT_STREQ(info->pDriverPath, L"/opt/drivers/sample/drv.so");
  EXPECT_STREQ(info->pDataFile, L"/opt/drivers/sample/data.gpd");
  EXPECT_STREQ(info->pConfigFile, L"/opt/drivers/sample/ui.so");
  EXPECT_EQ(info->pHelpFile, nullptr);  // empty fields are null
  EXPECT_EQ(info->pMonitorName, nullptr);
  EXPECT_STREQ(info->pDefaultDataType, L"RAW");
  // The empty name is left out, or it would end the sequence.
  EXPECT_EQ(DependentFiles(info->pDependentFiles),
            (std::vector<std::wstring>{L"/opt/drivers/sample/sample.ini", L"/opt/drivers/sample/pipeline.xml"}));
  // Every string lives inside the caller's buffer.
  for (const wchar_t* s : {info->pName, info->pDriverPath, info->pDependentFiles, info->pDefaultDataType}) {
    const auto* at = reinterpret_cast<const BYTE*>(s);
    EXPECT_TRUE(at >= buffer.data() + sizeof(DRIVER_INFO_3W) && at < buffer.data() + needed);
  }
}

TEST(GetPrinterDriverW, ADriverWithoutDependentFilesHasANullList) {
  platform::PrinterDriver driver;
  driver.driverPath = L"/d/drv.so";
  ScopedPrinter printer(L"Bare Printer", driver);
  DWORD needed = 0;
  GetPrinterDriverW(printer.Handle(), nullptr, 3, nullptr, 0, &needed);
  // Bytewise copies: a buffer that is not aligned for the record is served too.
  std::vector<BYTE> buffer(needed + 1);
  ASSERT_TRUE(GetPrinterDriverW(printer.Handle(), nullptr, 3, buffer.data() + 1, needed, &needed));
  DRIVER_INFO_3W info;
  std::memcpy(&info, buffer.data() + 1, sizeof info);
  EXPECT_EQ(info.pDependentFiles, nullptr);
  EXPECT_EQ(info.pName, nullptr);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(buffer.data() + 1 + sizeof info), 9), L"Windows x");
}

TEST(GetPrinterDriverW, FailuresLeaveTheSizeAtZero) {
  ScopedPrinter printer(L"Failing Printer", SampleDriver());
  std::wstring otherEnvironment = L"Windows NT x86";
  std::wstring sameEnvironment = L"WINDOWS X64";
  struct Case {
    HANDLE handle;
    wchar_t* environment;
    DWORD level;
    DWORD error;
  } cases[] = {
      {nullptr, nullptr, 3, ERROR_INVALID_HANDLE},
      {reinterpret_cast<HANDLE>(0x1234), nullptr, 3, ERROR_INVALID_HANDLE},
      {printer.Handle(), nullptr, 2, ERROR_INVALID_LEVEL},
      {printer.Handle(), otherEnvironment.data(), 3, ERROR_UNKNOWN_PRINTER_DRIVER},
      {printer.Handle(), sameEnvironment.data(), 3, ERROR_INSUFFICIENT_BUFFER},  // environments compare without case
  };
  for (const Case& c : cases) {
    DWORD needed = 777;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetPrinterDriverW(c.handle, c.environment, c.level, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), c.error);
    if (c.error != ERROR_INSUFFICIENT_BUFFER) {
      EXPECT_EQ(needed, 0u);
    }
  }
  EXPECT_FALSE(GetPrinterDriverW(printer.Handle(), nullptr, 3, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(PrinterRegistry, RegistersLooksUpAndForgetsPrinters) {
  const HANDLE h = platform::RegisterPrinter(L"Office Laser", SampleDriver());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(platform::GetPrinterHandle(L"Office Laser"), h);
  EXPECT_EQ(platform::GetPrinterHandle(L"OFFICE laser"), h);
  EXPECT_EQ(platform::GetPrinterHandle(L"Other"), nullptr);
  EXPECT_THROW(platform::RegisterPrinter(L"office LASER", SampleDriver()), std::invalid_argument);
  EXPECT_THROW(platform::RegisterPrinter(L"", SampleDriver()), std::invalid_argument);

  EXPECT_TRUE(platform::UnregisterPrinter(L"Office Laser"));
  EXPECT_FALSE(platform::UnregisterPrinter(L"Office Laser"));
  EXPECT_EQ(platform::GetPrinterHandle(L"Office Laser"), nullptr);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A printer registered again gets a new handle; the old one stays dead.
  const HANDLE again = platform::RegisterPrinter(L"Office Laser", SampleDriver());
  EXPECT_NE(again, h);
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(platform::UnregisterPrinter(L"Office Laser"));
}

TEST(OpenPrinterW, OpensHandlesThatClosePrinterEnds) {
  ScopedPrinter printer(L"Shared Printer", SampleDriver());
  std::wstring name = L"shared PRINTER";
  HANDLE opened = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &opened, nullptr));
  EXPECT_NE(opened, nullptr);
  EXPECT_NE(opened, printer.Handle());
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(opened, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(needed, 0u);

  EXPECT_TRUE(ClosePrinter(opened));
  EXPECT_FALSE(ClosePrinter(opened));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(GetPrinterDriverW(opened, nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The registration's own handle belongs to the registry, not to ClosePrinter.
  EXPECT_FALSE(ClosePrinter(printer.Handle()));
  EXPECT_FALSE(GetPrinterDriverW(printer.Handle(), nullptr, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  std::wstring unknown = L"No Such Printer";
  HANDLE none = reinterpret_cast<HANDLE>(0x1);
  EXPECT_FALSE(OpenPrinterW(unknown.data(), &none, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(none, nullptr);
  EXPECT_FALSE(OpenPrinterW(name.data(), nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(OpenPrinterW, UnregisteringClosesTheOpenedHandles) {
  auto printer = std::make_unique<ScopedPrinter>(L"Short-lived", SampleDriver());
  std::wstring name = L"Short-lived";
  HANDLE opened = nullptr;
  ASSERT_TRUE(OpenPrinterW(name.data(), &opened, nullptr));
  printer.reset();
  EXPECT_FALSE(ClosePrinter(opened));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GetPrinterDriverW, ADriverChangedBetweenTheTwoCallsFailsTheSecond) {
  ScopedPrinter printer(L"Changing Printer", SampleDriver());
  int calls = 0;
  platform::SetGetPrinterDriverHook([&](HANDLE) {
    if (++calls == 2) {
      platform::PrinterDriver bigger = SampleDriver();
      bigger.helpFile = L"/opt/drivers/sample/a-much-longer-help-file-name.hlp";
      EXPECT_TRUE(platform::UpdatePrinterDriver(L"Changing Printer", bigger));
    }
  });
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(printer.Handle(), nullptr, 3, nullptr, 0, &needed));
  std::vector<BYTE> buffer(needed);
  DWORD second = 0;
  EXPECT_FALSE(GetPrinterDriverW(printer.Handle(), nullptr, 3, buffer.data(), needed, &second));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(second, needed);
  platform::SetGetPrinterDriverHook(nullptr);
  EXPECT_FALSE(platform::UpdatePrinterDriver(L"No Such Printer", SampleDriver()));
}

TEST(PrinterRegistry, ServesThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        const std::wstring name = L"Printer " + std::to_wstring(t) + L"-" + std::to_wstring(i);
        platform::PrinterDriver driver = SampleDriver();
        driver.name = name;
        const HANDLE h = platform::RegisterPrinter(name, driver);
        DWORD needed = 0;
        GetPrinterDriverW(h, nullptr, 3, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        if (!GetPrinterDriverW(h, nullptr, 3, buffer.data(), needed, &needed) ||
            reinterpret_cast<const DRIVER_INFO_3W*>(buffer.data())->pName != name) {
          ++failures[t];
        }
        platform::UnregisterPrinter(name);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/profile.h"
#include "platform/utf8.h"
#include "support/ScratchFolder.h"

namespace {

using testsupport::ScratchFolder;

std::wstring Wide(const std::filesystem::path& p) { return platform::FromUtf8(p.string()); }

struct Read {
  std::wstring text;
  DWORD result;
  DWORD error;
};

Read ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* def = L"<def>",
               DWORD size = 260) {
  std::vector<wchar_t> buffer(size + 1, L'#');
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetPrivateProfileStringW(section, key, def, buffer.data(), size, file.c_str());
  return {std::wstring(buffer.data()), n, GetLastError()};
}

// Names of an enumeration: the terminated names up to the empty one.
std::vector<std::wstring> SplitNames(const wchar_t* buffer) {
  std::vector<std::wstring> names;
  for (const wchar_t* p = buffer; *p; p += names.back().size() + 1) names.emplace_back(p);
  return names;
}

class ProfileTest : public ::testing::Test {
 protected:
  std::wstring WriteIni(const std::string& bytes, const std::string& name = "driver.ini") {
    return Wide(m_folder.Write(name, bytes));
  }
  ScratchFolder m_folder;
};

TEST_F(ProfileTest, NamesMatchWithoutCaseAndBlanksAroundNamesAndValuesGo) {
  const std::wstring ini = WriteIni(
      "[FileInfo]\n"
      "Pt=pt\\job.xml\n"
      "  [  Config  ]  \n"
      "\t Ns \t=\t abc def \t\n"
      "[Debug]\n"
      "LogOutput = d:\\logs\\job%d.xps\n");
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"FileInfo", L"Pt", L"pt\\job.xml"},  {L"FILEINFO", L"pt", L"pt\\job.xml"},
      {L"fileinfo", L"PT", L"pt\\job.xml"},  {L"Config", L"Ns", L"abc def"},
      {L"  config ", L" NS ", L"abc def"},   {L"debug", L"logoutput", L"d:\\logs\\job%d.xps"},
  };
  for (const Case& c : cases) {
    const Read r = ReadValue(ini, c.section, c.key);
    EXPECT_EQ(r.text, c.value) << platform::ToUtf8(c.section) << "/" << platform::ToUtf8(c.key);
    EXPECT_EQ(r.result, std::wstring(c.value).size());
  }
}

TEST_F(ProfileTest, MatchingQuotesAroundAValueGo) {
  const std::wstring ini = WriteIni(
      "[s]\n"
      "double=\"  spaced  \"\n"
      "single='x'\n"
      "mixed=\"x'\n"
      "lone=\"\n"
      "empty=\"\"\n"
      "inner=a \"b\" c\n"
      "outside= \" q \" \n");
  struct Case {
    const wchar_t* key;
    const wchar_t* value;
  } cases[] = {
      {L"double", L"  spaced  "}, {L"single", L"x"}, {L"mixed", L"\"x'"},         {L"lone", L"\""},
      {L"empty", L""},            {L"inner", L"a \"b\" c"}, {L"outside", L" q "},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadValue(ini, L"s", c.key).text, c.value) << platform::ToUtf8(c.key);
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  const std::wstring ini = WriteIni(
      "orphan=before any section\n"
      "[s]\n"
      "present=value\n"
      "blank=\n"
      "novalue\n"
      "=nameless\n"
      "; commented=out\n");
  struct Case {
    std::wstring file;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* def;
    const wchar_t* value;
    DWORD error;
  } cases[] = {
      {ini, L"s", L"present", L"d", L"value", ERROR_SUCCESS},
      {ini, L"s", L"blank", L"d", L"", ERROR_SUCCESS},  // an empty value is a value
      {Wide(m_folder.Path() / "absent.ini"), L"s", L"present", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {Wide(m_folder.Path()), L"s", L"present", L"d", L"d", ERROR_FILE_NOT_FOUND},  // a folder
      {ini, L"other", L"present", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {ini, L"s", L"absent", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {ini, L"s", L"novalue", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {ini, L"s", L"", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {ini, L"s", L"; commented", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {ini, L"", L"orphan", L"d", L"d", ERROR_FILE_NOT_FOUND},
      {ini, L"s", L"absent", nullptr, L"", ERROR_FILE_NOT_FOUND},
      {ini, L"s", L"absent", L"  keep inner  \t ", L"  keep inner", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    const Read r = ReadValue(c.file, c.section, c.key, c.def);
    EXPECT_EQ(r.text, c.value) << platform::ToUtf8(c.section) << "/" << platform::ToUtf8(c.key);
    EXPECT_EQ(r.result, std::wstring(c.value).size());
    EXPECT_EQ(r.error, c.error) << platform::ToUtf8(c.section) << "/" << platform::ToUtf8(c.key);
  }
  EXPECT_EQ(ReadValue(L"", L"s", L"present", L"d").text, L"d");
  wchar_t buffer[8];
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"present", L"d", buffer, 8, nullptr), 1u);
  EXPECT_STREQ(buffer, L"d");
}

// A FIFO, a device and a file beyond the size limit give the default at once:
// nothing waits for a writer or reads without end.
TEST_F(ProfileTest, FilesThatAreNotSmallRegularFilesGiveTheDefault) {
  const std::filesystem::path fifo = m_folder.Path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path zero = m_folder.Path() / "zero.ini";
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::wstring huge = WriteIni("[s]\npresent=value\n" + std::string(5u << 20, ';'), "huge.ini");
  struct Case {
    std::wstring file;
    DWORD error;
  } cases[] = {
      {Wide(fifo), ERROR_FILE_NOT_FOUND},
      {Wide(zero), ERROR_FILE_NOT_FOUND},
      {huge, ERROR_FILE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    const Read r = ReadValue(c.file, L"s", L"present", L"d");
    EXPECT_EQ(r.text, L"d") << platform::ToUtf8(c.file);
    EXPECT_EQ(r.error, c.error) << platform::ToUtf8(c.file);
  }
}

TEST_F(ProfileTest, LineEndsRepeatsAndOddLines) {
  const std::wstring ini = WriteIni(
      "[a]\r\nk=crlf\r\n[b]\rk=cr\r[c]\nk=first\nK=second\n[A]\nk=repeated section\nnew=in repeat\n"
      "[broken\nk=after broken header\n[d] trailing text\nk=d\n\x1a");
  EXPECT_EQ(ReadValue(ini, L"a", L"k").text, L"crlf");
  EXPECT_EQ(ReadValue(ini, L"b", L"k").text, L"cr");
  EXPECT_EQ(ReadValue(ini, L"c", L"k").text, L"first");
  EXPECT_EQ(ReadValue(ini, L"c", L"k").text, L"first");
  // Of a repeated section only the first counts.
  EXPECT_EQ(ReadValue(ini, L"a", L"new").text, L"<def>");
  // A header without ']' is no header; its keys belong to no section that can be read.
  EXPECT_EQ(ReadValue(ini, L"broken", L"k").text, L"<def>");
  EXPECT_EQ(ReadValue(ini, L"d", L"k").text, L"d");
}

TEST_F(ProfileTest, ReadsUtf8AndUtf16Files) {
  // "[Config]\nNs=é😀\n" in four encodings; U+1F600 is one wchar_t here.
  const std::wstring expected = L"\u00e9\U0001F600";
  const std::string utf8 = "[Config]\nNs=\xC3\xA9\xF0\x9F\x98\x80\n";
  auto utf16 = [](const std::wstring& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](unsigned u) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (wchar_t c : text) {
      auto cp = static_cast<unsigned>(c);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        unit(0xD800 + (cp >> 10));
        unit(0xDC00 + (cp & 0x3FF));
      } else {
        unit(cp);
      }
    }
    return bytes;
  };
  const std::wstring text = L"[Config]\r\nNs=" + expected + L"\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf8.ini", utf8},
      {"utf8bom.ini", "\xEF\xBB\xBF" + utf8},
      {"utf16le.ini", utf16(text, false)},
      {"utf16be.ini", utf16(text, true)},
  };
  for (const Case& c : cases) {
    const Read r = ReadValue(WriteIni(c.bytes, c.name), L"config", L"NS");
    EXPECT_EQ(r.text, expected) << c.name;
    EXPECT_EQ(r.result, 2u) << c.name;
  }
  // Malformed bytes read as U+FFFD; they do not end the file.
  const Read bad = ReadValue(WriteIni("[s]\nk=a\xFF" "b\nl=next\n", "bad.ini"), L"s", L"k");
  EXPECT_EQ(bad.text, L"a\uFFFDb");
  EXPECT_EQ(ReadValue(Wide(m_folder.Path() / "bad.ini"), L"s", L"l").text, L"next");
}

TEST_F(ProfileTest, CopiesAreCutToTheBufferLessOne) {
  const std::wstring ini = WriteIni("[s]\nlong=" + std::string(300, 'x') + "\nshort=abc\n");
  struct Case {
    const wchar_t* key;
    const wchar_t* def;
    DWORD size;
    std::wstring value;
  } cases[] = {
      {L"long", L"", 260, std::wstring(259, L'x')},
      {L"long", L"", 301, std::wstring(300, L'x')},
      {L"short", L"", 4, L"abc"},
      {L"short", L"", 3, L"ab"},
      {L"short", L"", 1, L""},
      {L"absent", L"default", 4, L"def"},
  };
  for (const Case& c : cases) {
    const Read r = ReadValue(ini, L"s", c.key, c.def, c.size);
    EXPECT_EQ(r.text, c.value) << platform::ToUtf8(c.key) << " in " << c.size;
    EXPECT_EQ(r.result, c.value.size());
  }
  wchar_t untouched = L'#';
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"short", L"", &untouched, 0, ini.c_str()), 0u);
  EXPECT_EQ(untouched, L'#');
  EXPECT_EQ(GetPrivateProfileStringW(L"s", L"short", L"", nullptr, 10, ini.c_str()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ProfileTest, NullNamesListSectionsAndKeys) {
  const std::wstring ini = WriteIni("[one]\na=1\nb=2\n[two]\nc=3\n[ONE]\nd=4\n");
  wchar_t buffer[64];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 64, ini.c_str());
  EXPECT_EQ(SplitNames(buffer), (std::vector<std::wstring>{L"one", L"two"}));
  EXPECT_EQ(n, 8u);  // "one\0two\0", the last terminator not counted

  n = GetPrivateProfileStringW(L"One", nullptr, L"", buffer, 64, ini.c_str());
  EXPECT_EQ(SplitNames(buffer), (std::vector<std::wstring>{L"a", L"b"}));
  EXPECT_EQ(n, 4u);

  // Cut: the last name cut to what fits, then two terminators; nSize - 2.
  n = GetPrivateProfileStringW(nullptr, nullptr, L"", buffer, 7, ini.c_str());
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::wstring(buffer, 7), std::wstring(L"one\0t\0\0", 7));

  n = GetPrivateProfileStringW(L"absent", nullptr, L"", buffer, 64, ini.c_str());
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(buffer[0], L'\0');
}

TEST_F(ProfileTest, AnEnumerationNeverWritesPastTheBuffer) {
  // A name that ends one short of the buffer's end leaves no room for the next one.
  const std::wstring ini = WriteIni("[a]\n[bcdefgh]\n[ij]\n");
  const struct {
    DWORD size;
    DWORD result;
    std::wstring text;
  } cases[] = {
      {2, 0, std::wstring(L"\0\0", 2)},
      {3, 1, std::wstring(L"a\0\0", 3)},
      {4, 2, std::wstring(L"a\0\0\0", 4)},
      {5, 3, std::wstring(L"a\0b\0\0", 5)},
      {12, 10, std::wstring(L"a\0bcdefgh\0\0\0", 12)},
      {13, 11, std::wstring(L"a\0bcdefgh\0i\0\0", 13)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<wchar_t> buffer(c.size + 8, L'#');
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", buffer.data(), c.size, ini.c_str()), c.result);
    EXPECT_EQ(std::wstring(buffer.data(), c.size), c.text);
    EXPECT_EQ(std::wstring(buffer.data() + c.size, 8), std::wstring(8, L'#'));  // nothing beyond
  }
}

}  // namespace

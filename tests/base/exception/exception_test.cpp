#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "base/exception/Error.h"
#include "base/exception/ErrorIdiom.h"
#include "support/LogRecorder.h"

namespace {

using base::exception::HresultError;

TEST(HresultError, CarriesTheSystemTextWithFileAndLine) {
  HresultError e(E_FAIL, "f", 7);
  EXPECT_STREQ(e.what(), "f(7) : Unspecified error\r\n\n");
  EXPECT_EQ(e.GetHresult(), E_FAIL);
  HresultError copy = e;
  EXPECT_STREQ(copy.what(), e.what());
  EXPECT_EQ(copy.GetHresult(), E_FAIL);
}

TEST(HresultError, NamesTheCodeWhenTheSystemHasNoText) {
  HresultError e(static_cast<HRESULT>(0x80041234), "f", 7);
  EXPECT_STREQ(e.what(), "f(7) : Unknown error 0x80041234\n\n");
  EXPECT_EQ(HresultError::FormatSystemMessage(static_cast<HRESULT>(0x8000abcd)), "Unknown error 0x8000abcd\n");
}

TEST(MessageExceptions, CarryOnlyTheirMessage) {
  base::exception::InvalidFeatureIdError feature("feature text");
  base::exception::InvalidOptionIdError option("option text");
  base::exception::NotSupportedException notSupported("this scope is not supported in this feature.");
  base::exception::NotImplementedException notImplemented("Nup has no option.");
  EXPECT_STREQ(feature.what(), "feature text");
  EXPECT_STREQ(option.what(), "option text");
  EXPECT_STREQ(notSupported.what(), "this scope is not supported in this feature.");
  EXPECT_STREQ(notImplemented.what(), "Nup has no option.");
  const base::exception::Error& asError = feature;
  EXPECT_STREQ(asError.what(), "feature text");
}

TEST(ErrorIdiom, LogsTheTextAndThrowsItTyped) {
  testsupport::LogRecorder log;
  try {
    base::exception::ThrowLogged<std::logic_error>("src/x.cpp", 42, "invalid function call sequence.");
    FAIL() << "no throw";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "src/x.cpp(42) : invalid function call sequence.\n");
  }
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, 2u);
  EXPECT_EQ(log.Lines()[0].text, "src/x.cpp(42) : invalid function call sequence.\n");
}

TEST(ErrorIdiom, AFormatCharacterInThePathIsNotInterpreted) {
  testsupport::LogRecorder log;
  EXPECT_THROW(base::exception::ThrowLogged<std::runtime_error>("100%s.cpp", 1, "x"), std::runtime_error);
  EXPECT_EQ(log.Lines().at(0).text, "100%s.cpp(1) : x\n");
}

struct NotStd {};

// Every branch of the mapping at a COM boundary, with the line it logs.
TEST(ComBoundary, MapsEveryKindOfException) {
  struct Case {
    const char* name;
    void (*thrower)();
    HRESULT expected;
    const char* logged;
  } cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY, "std::bad_alloc"},
      {"HresultError", [] { throw HresultError(E_ACCESSDENIED, "g", 3); }, E_ACCESSDENIED,
       "g(3) : Access is denied.\r\n\n"},
      {"std::exception", [] { throw std::runtime_error("GetPrinterDriver was failed."); }, E_FAIL,
       "GetPrinterDriver was failed."},
      {"other", [] { throw NotStd(); }, E_UNEXPECTED, "boundary.cpp(99) : ErrorID:0(0x0) Unexpected exception has occured.\n"},
      {"ATL", [] { AtlThrow(E_OUTOFMEMORY); }, E_UNEXPECTED, "Unexpected exception has occured."},
  };
  for (const Case& c : cases) {
    testsupport::LogRecorder log;
    HRESULT hr = base::exception::CallAtBoundary("boundary.cpp", 99, c.thrower);
    EXPECT_EQ(hr, c.expected) << c.name;
    ASSERT_EQ(log.Lines().size(), 1u) << c.name;
    EXPECT_EQ(log.Lines()[0].level, 2u) << c.name;
    EXPECT_NE(log.Lines()[0].text.find(c.logged), std::string::npos) << c.name << ": " << log.Lines()[0].text;
    EXPECT_EQ(log.Lines()[0].text.back(), '\n') << c.name << ": every text is a whole line";
  }
}

TEST(ComBoundary, ANormalReturnGivesSOkAndLogsNothing) {
  testsupport::LogRecorder log;
  int ran = 0;
  EXPECT_EQ(BASE_COM_BOUNDARY({ ++ran; }), S_OK);
  EXPECT_EQ(ran, 1);
  EXPECT_TRUE(log.Lines().empty());
}

TEST(ThrowIfFailed, ThrowsOnlyForFailures) {
  EXPECT_NO_THROW(BASE_THROW_IF_FAILED(S_FALSE));
  try {
    BASE_THROW_IF_FAILED(E_POINTER);
    FAIL();
  } catch (const HresultError& e) {
    EXPECT_EQ(e.GetHresult(), E_POINTER);
    EXPECT_NE(std::string(e.what()).find("exception_test.cpp("), std::string::npos);
  }
}

}  // namespace

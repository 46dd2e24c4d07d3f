#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "PrintSchemaTestSupport.h"
#include "base/exception/Error.h"
#include "base/xps/printschema/MediaSizeData.h"
#include "support/LogRecorder.h"

namespace {

using namespace base::xps::printschema;
using namespace printschematest;
using base::exception::InvalidOptionIdError;
using base::exception::NotSupportedException;

class MediaSizeDataTest : public PrintSchemaTest {};

MediaSizeValue SizeOf(int id) { return GetMediaSizeById(id).size; }

std::string WhatOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(MediaSizeDataTest, SetOptionIdTakesTheFirstRowOfTheNamedSize) {
  struct Case {
    int id;
    int option;
  } cases[] = {
      {9, 9},    {26, 25},  {37, 36},  {39, 38},  {41, 40},  {43, 42},  {99, 94},  {111, 79},
      {115, 90}, {120, 36}, {128, 126}, {133, 48}, {134, 49}, {141, 38}, {159, 42},
  };
  for (const Case& c : cases) {
    MediaSizeData data(0, -1);
    data.SetOptionId(c.id);
    EXPECT_EQ(data.GetOptionId(), c.option) << c.id;
    EXPECT_EQ(data.GetWidth(), SizeOf(c.id).width) << c.id;
    EXPECT_EQ(data.GetHeight(), SizeOf(c.id).height) << c.id;
  }
  MediaSizeData a4(0, -1);
  a4.SetOptionId(9);
  EXPECT_EQ(a4.GetWidth(), 210000);
  EXPECT_EQ(a4.GetHeight(), 297000);
  MediaSizeData b4(0, -1);
  b4.SetOptionId(26);
  EXPECT_EQ(b4.GetWidth(), 250000);
  EXPECT_EQ(b4.GetHeight(), 353000);
}

TEST_F(MediaSizeDataTest, EveryNamedIdSettlesOnTheFirstRowOfItsSize) {
  for (int id = 2; id <= 171; ++id) {
    MediaSizeData data(0, -1);
    data.SetOptionId(id);
    EXPECT_EQ(data.GetOptionId(), GetMediaSizeBySize(SizeOf(id)).id) << id;
    EXPECT_LE(data.GetOptionId(), id);
  }
}

TEST_F(MediaSizeDataTest, SetOptionIdOfOtherIdsKeepsTheSize) {
  for (int id : {0, 1, 172}) {
    MediaSizeData data(0, 9, 123, 456);
    data.SetOptionId(id);
    EXPECT_EQ(data.GetOptionId(), id);
    EXPECT_EQ(data.GetWidth(), 123);
    EXPECT_EQ(data.GetHeight(), 456);
  }
}

TEST_F(MediaSizeDataTest, SetSizeChoosesTheOption) {
  struct Case {
    const char* what;
    int featureId;
    int optionBefore;
    MediaSizeValue size;
    int optionAfter;
  } cases[] = {
      {"a named size", 0, 0, {297000, 210000}, 10},
      {"a named size over another", 0, 9, {297000, 210000}, 10},
      {"unknown size over a named option", 0, 9, {123456, 654321}, 0},
      {"unknown size over PSCustomMediaSize", 0, 1, {123456, 654321}, 1},
      {"unknown size over CustomMediaSize", 0, 0, {123456, 654321}, 0},
      {"unknown size over an unnamed id", 0, 172, {123456, 654321}, 172},
      {"unknown size over an unset option", 0, -1, {123456, 654321}, 0},
      {"unknown size with an unset feature", -1, 9, {123456, 654321}, 0},
      {"0 by 0 keeps the option", 0, 9, {0, 0}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaSizeData data(c.featureId, c.optionBefore);
    data.SetSize(c.size);
    data.SetFeatureId(0);
    EXPECT_EQ(data.GetOptionId(), c.optionAfter);
    EXPECT_EQ(data.GetWidth(), c.size.width);
    EXPECT_EQ(data.GetHeight(), c.size.height);
  }
}

TEST_F(MediaSizeDataTest, GetMediaSize) {
  struct Case {
    int option;
    MediaSizeValue own;
    const wchar_t* name;
    int id;
    MediaSizeValue size;
  } cases[] = {
      {9, {1, 1}, L"ISOA4", 9, {210000, 297000}},
      {0, {100000, 200000}, L"CustomMediaSize", 0, {100000, 200000}},
      {1, {100000, 200000}, L"PSCustomMediaSize", 1, {100000, 200000}},
      {172, {100000, 200000}, L"CustomMediaSize", 0, {100000, 200000}},
  };
  for (const Case& c : cases) {
    MediaSizeData data(0, c.option, c.own.width, c.own.height);
    const MediaSize media = data.GetMediaSize();
    EXPECT_EQ(media.ns, 0) << c.option;
    EXPECT_EQ(media.name, c.name) << c.option;
    EXPECT_EQ(media.id, c.id) << c.option;
    EXPECT_EQ(media.size, c.size) << c.option;
  }
  testsupport::LogRecorder log;
  MediaSizeData unset(-1, 9);
  EXPECT_THROW(unset.GetMediaSize(), InvalidOptionIdError);
  EXPECT_EQ(unset.TryGetOptionId(), -1);
  EXPECT_EQ(unset.TryGetFeatureId(), -1);
  EXPECT_EQ(log.Count("option id has not set yet or invalid feature id has set.", 2), 2u);
  EXPECT_EQ(log.Count("feature id has not set yet.", 2), 1u);
}

TEST_F(MediaSizeDataTest, ScopesOfTheMediaSize) {
  MediaSizeData data(0, 9);
  EXPECT_EQ(data.GetScope(), FeatureScopePage);
  for (int s : {1, 2, 3}) EXPECT_EQ(data.GetFeatureIdForScope(static_cast<FeatureScope>(s)), 0);
  for (int s : {0, 4}) EXPECT_THROW(data.GetFeatureIdForScope(static_cast<FeatureScope>(s)), NotSupportedException);
  data.SetFeatureId(1);
  EXPECT_EQ(data.GetScope(), FeatureScopeNone);
}

TEST_F(MediaSizeDataTest, ReadTakesTheOptionAndItsSize) {
  const auto media = [](const std::wstring& option, const std::wstring& properties) {
    return Ticket(Feature(L"psk:PageMediaSize", option, properties));
  };
  const std::wstring width200 = IntegerProperty(L"psk:MediaSizeWidth", L"200000");
  const std::wstring height290 = IntegerProperty(L"psk:MediaSizeHeight", L"290000");
  struct Case {
    const char* what;
    CComPtr<IXMLDOMDocument2> doc;
    int option;
    MediaSizeValue size;
  } cases[] = {
      {"ISOA4 without sizes", media(L"psk:ISOA4", L""), 9, {210000, 297000}},
      {"ISOA4 with its own sizes", media(L"psk:ISOA4", width200 + height290), 9, {200000, 290000}},
      {"ISOA4 with the width alone", media(L"psk:ISOA4", IntegerProperty(L"psk:MediaSizeWidth", L"1")), 9,
       {210000, 297000}},
      {"ISOB4Envelope", media(L"psk:ISOB4Envelope", L""), 25, {250000, 353000}},
      {"the width through a ParameterRef", LoadFixture("ticket-usual.xml"), 9, {200000, 290000}},
      {"other prefixes", LoadFixture("ticket-other-prefixes.xml"), 12, {148000, 210000}},
      {"sizes that are not numbers", media(L"psk:CustomMediaSize", IntegerProperty(L"psk:MediaSizeWidth", L"abc") +
                                                                         IntegerProperty(L"psk:MediaSizeHeight", L"7x")),
       0, {0, 7}},
      {"huge sizes", media(L"psk:CustomMediaSize", IntegerProperty(L"psk:MediaSizeWidth", L"99999999999") +
                                                        IntegerProperty(L"psk:MediaSizeHeight", L"-99999999999")),
       0, {2147483647, -2147483647 - 1}},
      {"an unknown option", media(L"psk:ISOA99", width200 + height290), 9, {1, 2}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    MediaSizeData data(0, 9, 1, 2);
    data.Read(c.doc);
    EXPECT_EQ(data.GetFeatureId(), 0);
    EXPECT_EQ(data.GetOptionId(), c.option);
    EXPECT_EQ(data.GetWidth(), c.size.width);
    EXPECT_EQ(data.GetHeight(), c.size.height);
  }
}

TEST_F(MediaSizeDataTest, ACustomSizeWithoutItsPropertiesIsAnError) {
  CComPtr<IXMLDOMDocument2> doc = Ticket(Feature(L"psk:PageMediaSize", L"psk:CustomMediaSize",
                                                 IntegerProperty(L"psk:MediaSizeWidth", L"100000")));
  MediaSizeData data(0, 9, 1, 2);
  EXPECT_EQ(WhatOf([&] { data.Read(doc); }), "Unexpected print ticket format. informations lack.");
  EXPECT_EQ(data.GetOptionId(), 0);
  EXPECT_EQ(data.GetWidth(), 1);
  EXPECT_EQ(data.GetHeight(), 2);
}

TEST_F(MediaSizeDataTest, WriteReplacesThePageMediaSize) {
  for (const char* fixture : {"ticket-usual.xml", "ticket-other-prefixes.xml"}) {
    SCOPED_TRACE(fixture);
    CComPtr<IXMLDOMDocument2> doc = LoadFixture(fixture);
    MediaSizeData data(0, -1);
    data.SetOptionId(9);
    data.Write(doc, FeatureScopePage);
    PrintTicketHandler handler(doc);
    const std::wstring psf = handler.GetPsfPrefix();
    const std::wstring psk = handler.GetPskPrefix();
    EXPECT_EQ(Count(doc, L"//" + psf + L"Feature[@name = \"" + psk + L"PageMediaSize\"]"), 1);
    EXPECT_EQ(LastChildOfRoot(doc), psf + L"Feature " + psk + L"PageMediaSize");
    // Height first, then width; the width's old ParameterInit is gone with its reference.
    const std::wstring option = L"//" + psf + L"Feature[@name = \"" + psk + L"PageMediaSize\"]/" + psf +
                                L"Option[@name = \"" + psk + L"ISOA4\"]/" + psf + L"ScoredProperty";
    EXPECT_EQ(Count(doc, option + L"[1][@name = \"" + psk + L"MediaSizeHeight\"][" + psf + L"Value = 297000]"), 1);
    EXPECT_EQ(Count(doc, option + L"[2][@name = \"" + psk + L"MediaSizeWidth\"][" + psf + L"Value = 210000]"), 1);
    EXPECT_EQ(Count(doc, L"//" + psf + L"ParameterInit[@name = \"psk:PageMediaSizeMediaSizeWidth\"]"), 0);
    MediaSizeData read(0, 0);
    read.Read(doc);
    EXPECT_EQ(read.GetOptionId(), 9);
    EXPECT_EQ(read.GetWidth(), 210000);
  }
}

TEST_F(MediaSizeDataTest, WriteOfACustomSizeCarriesTheObjectsSize) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  MediaSizeData data(0, -1);
  data.SetSize({123456, 654321});
  data.Write(doc);
  MediaSizeData read(0, 9);
  read.Read(doc);
  EXPECT_EQ(read.GetOptionId(), 0);
  EXPECT_EQ(read.GetWidth(), 123456);
  EXPECT_EQ(read.GetHeight(), 654321);
}

TEST_F(MediaSizeDataTest, WriteFailures) {
  CComPtr<IXMLDOMDocument2> doc = LoadFixture("ticket-usual.xml");
  const std::wstring before = Xml(doc);
  MediaSizeData data(0, 9, 210000, 297000);
  for (int s : {0, 4}) EXPECT_THROW(data.Write(doc, static_cast<FeatureScope>(s)), NotSupportedException);
  EXPECT_EQ(Xml(doc), before);

  // A named option with another size: the old feature is already gone.
  MediaSizeData zero(0, -1);
  zero.SetOptionId(9);
  zero.SetSize({0, 0});
  EXPECT_EQ(zero.GetOptionId(), 9);
  EXPECT_EQ(WhatOf([&] { zero.Write(doc, FeatureScopePage); }), "unexpected paper size was specified.");
  EXPECT_EQ(Count(doc, L"//psf:Feature[@name = \"psk:PageMediaSize\"]"), 0);
}

}  // namespace

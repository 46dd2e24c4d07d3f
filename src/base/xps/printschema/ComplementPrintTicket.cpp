#include "base/xps/printschema/ComplementPrintTicket.h"

#include <boost/filesystem.hpp>
#include <string>

#include "base/logging/Log.h"
#include "base/utility/StringUtility.h"

namespace base {
namespace xps {
namespace printschema {

// Driver-private job settings and defaults that every merged ticket carries. The
// private names use the default private prefix "ns0000", which the text does
// not declare: they are plain attribute text.
const wchar_t* const DefaultComplementPrintTicket =
    L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    L"<psf:PrintTicket xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\" xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\">\n"
    L"  <psf:Feature name=\"ns0000:JobPaperSizeMismatchSetting\">\n"
    L"    <psf:Option name=\"ns0000:Error\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"psk:PageScaling\">\n"
    L"    <psf:Option name=\"psk:FitApplicationMediaSizeToPageMediaSize\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobIcmMode\">\n"
    L"    <psf:Option name=\"ns0000:OpAcct\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobCompress\">\n"
    L"    <psf:Option name=\"ns0000:Type1\">\n"
    L"      <psf:Property name=\"ns0000:Threshold\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">1073741824</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:AlignementBytes\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">8</psf:Value>\n"
    L"      </psf:Property>\n"
    L"    </psf:Option>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:PagePrintableMediaSize\">\n"
    L"    <psf:Option name=\"ns0000:PrintableMediaSize\">\n"
    L"      <psf:Property name=\"ns0000:MinWidth\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">0</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:MinHeight\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">0</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:MaxWidth\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">999999</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:MaxHeight\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">999999</psf:Value>\n"
    L"      </psf:Property>\n"
    L"    </psf:Option>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobDlutContentType\">\n"
    L"    <psf:Option name=\"ns0000:DlutIndex\">\n"
    L"      <psf:Property name=\"ns0000:Image\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">0</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:Text\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">0</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:Graphics\">\n"
    L"        <psf:Value xsi:type=\"xsd:integer\">0</psf:Value>\n"
    L"      </psf:Property>\n"
    L"    </psf:Option>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobBrelType\">\n"
    L"    <psf:Option name=\"ns0000:Debug\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobKeslType\">\n"
    L"    <psf:Option name=\"ns0000:Type6\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobKeslVersion\">\n"
    L"    <psf:Option name=\"ns0000:Version1\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobBitsPerPixel\">\n"
    L"    <psf:Option name=\"ns0000:Bits8\"/>\n"
    L"  </psf:Feature>\n"
    L"  <psf:Feature name=\"ns0000:JobOptionalPjlJobAttributes\">\n"
    L"    <psf:Option name=\"ns0000:ImageParameters\">\n"
    L"      <psf:Property name=\"ns0000:Color\">\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TCPR=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TUCR=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TTRC=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TSCR=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GCPR=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GUCR=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GTRC=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GSCR=11</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@IUCR=12</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ITRC=12</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ISCR=12</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ICPR=12</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:None\">\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TCPR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TUCR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TTRC=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TSCR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GUCR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GTRC=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GCPR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GSCR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ICPR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@IUCR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ITRC=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ISCR=31</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@VCMS=ON</psf:Value>\n"
    L"      </psf:Property>\n"
    L"      <psf:Property name=\"ns0000:Grayscale\">\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TCPR=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TUCR=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TTRC=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@TSCR=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GCPR=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GUCR=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GTRC=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@GSCR=33</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ICPR=34</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@IUCR=34</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ITRC=34</psf:Value>\n"
    L"        <psf:Value xsi:type=\"xsd:string\">@ISCR=34</psf:Value>\n"
    L"      </psf:Property>\n"
    L"    </psf:Option>\n"
    L"  </psf:Feature>\n"
    L"</psf:PrintTicket>\n";

CComPtr<IXMLDOMDocument2>& LoadDefaultComplementPrintTicket(CComPtr<IXMLDOMDocument2>& out) {
  return base::xml::XmlUtility::LoadXml(out, DefaultComplementPrintTicket);
}

namespace {

namespace fs = boost::filesystem;

// Whether path lies inside folder (both absolute and resolved).
bool IsInside(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *f != *p) return false;
  }
  return p != path.end();
}

// Why the driver's complement file cannot be used; empty when it can be read.
std::string Unusable(const fs::path& file, const std::wstring& driverDirectory) {
  try {
    const fs::path resolved = fs::canonical(file);
    const fs::path folder = driverDirectory.empty() ? fs::path() : fs::canonical(fs::path(driverDirectory));
    if (folder.empty() || !IsInside(folder, resolved)) {
      return "lies outside the driver folder" + (folder.empty() ? std::string() : " " + folder.string()) + " (at " +
             resolved.string() + ")";
    }
    const fs::file_status status = fs::status(resolved);
    if (!fs::is_regular_file(status)) return "is not a regular file";
    if (fs::file_size(resolved) > kComplementFileLimit) {
      return "is larger than " + std::to_string(kComplementFileLimit) + " bytes";
    }
  } catch (const fs::filesystem_error& e) {
    return std::string("cannot be examined: ") + e.what();
  }
  return std::string();
}

}  // namespace

CComPtr<IXMLDOMDocument2>& LoadComplementPrintTicket(CComPtr<IXMLDOMDocument2>& out,
                                                     base::utility::DriverInfo* driverInfo) {
  const std::wstring path = driverInfo->GetPrintTicketFile();
  // An empty path counts as absent; a failing existence test propagates.
  if (path.empty() || !fs::exists(fs::path(path))) return LoadDefaultComplementPrintTicket(out);
  // Only a regular file of the driver's own folder (symbolic links followed)
  // within the size limit is read: a FIFO or device would block, and a path
  // leading elsewhere would read (and log) a file the driver does not own.
  const std::string why = Unusable(fs::path(path), driverInfo->GetDriverDirectory());
  if (!why.empty()) {
    const std::string message = "The complement PrintTicket " + base::utility::StringUtility::ToUtf8(path) + " " + why +
                                "; the built-in complement is used.";
    base::logging::LogWithErrorId(base::logging::LogLevelWarning, __FILE__, __LINE__, 0, "%s", message.c_str());
    return LoadDefaultComplementPrintTicket(out);
  }
  try {
    base::xml::XmlUtility::LoadFile(out, path);
  } catch (...) {
    // A file that does not load (malformed XML) falls back silently.
    LoadDefaultComplementPrintTicket(out);
  }
  return out;
}

}  // namespace printschema
}  // namespace xps
}  // namespace base

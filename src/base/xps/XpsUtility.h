// Helpers for the fixed page parts a filter makes itself: a new, numbered part
// from the pipeline's writer, and the resource parts of one page copied to another.
#pragma once

#include <string>

#include "platform/windows.h"

namespace base {
namespace xps {

// The number of the last part CreateFixedPagePart named. Process-wide (within
// one module), changed only by interlocked increment and never reset, so part
// names keep rising over every job the process runs.
extern volatile ULONG FixedPagePartCounter;

class XpsUtility {
 public:
  XpsUtility() = delete;

  // Asks writer for a new fixed page part named "<prefix>_<n>.xaml", n being the
  // next value of FixedPagePartCounter; page and stream receive the part and its
  // write stream, each with a reference for the caller. A failing writer throws
  // HresultError with its HRESULT (the counter stays advanced).
  static void CreateFixedPagePart(IXpsDocumentConsumer* writer, const wchar_t* prefix, IFixedPage** page,
                                  IPrintWriteStream** stream);

  // Attaches every resource part of source to target: S_OK when all were
  // attached (also when there are none), E_POINTER for a null page, else the
  // failure of the iterator or of SetPagePart that stopped the copy. Never throws.
  static HRESULT CopyPageParts(IFixedPage* source, IFixedPage* target);

  // The part name that reference, found in the markup of the part partName,
  // refers to: a relative reference is resolved against partName's folder and
  // its "." and ".." segments removed (none climbs above the root); a query or
  // fragment is kept. An absolute path, a reference with a scheme, one that is
  // empty or starts with '#' or '?', and any reference when partName is not an
  // absolute path come back unchanged.
  static std::wstring ResolvePartUri(const std::wstring& partName, const std::wstring& reference);
};

}  // namespace xps
}  // namespace base

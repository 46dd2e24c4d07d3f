// The printer driver's pipeline configuration: the filters of the pipeline in
// order, each with its module, class and the interfaces of its input and output.
//
//   <Filters>
//     <Filter dll="libscrivener.so" clsid="{...}" name="capture">
//       <Input guid="{4d47a67c-66cc-4430-850e-daf466fe5bc4}" comment="IPrintReadStream"/>
//       <Output guid="{65bb7f1b-371e-4571-8ac7-912f510c1a38}" comment="IPrintWriteStream"/>
//     </Filter>
//   </Filters>
#pragma once

#include <string>
#include <vector>

#include "platform/windows.h"

namespace host {

enum class StreamKind { Bytes, Parts };

struct FilterSpec {
  std::string dll;  // a file name, looked up in the driver folder, then the module folder
  CLSID clsid;
  std::string name;
  IID input;
  IID output;
};

struct PipelineConfig {
  std::vector<FilterSpec> filters;

  // Throws HostError naming the file and what is wrong with it.
  static PipelineConfig Load(const std::string& path);
  static PipelineConfig Parse(const std::string& xml, const std::string& sourceName);
};

// IPrintReadStream and IPrintWriteStream carry bytes; IXpsDocumentProvider and
// IXpsDocumentConsumer carry XPS parts.
StreamKind KindOf(REFIID iid);
bool IsReaderInterface(REFIID iid);
bool IsWriterInterface(REFIID iid);
std::string InterfaceName(REFIID iid);

}  // namespace host

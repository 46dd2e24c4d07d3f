#include "tessera/NupLayouts.h"

#include <map>
#include <stdexcept>

#include "base/exception/ErrorIdiom.h"

namespace tessera {

namespace {

std::map<unsigned short, NupLayout>& Table() {
  static std::map<unsigned short, NupLayout> table;
  return table;
}

void Store(std::map<unsigned short, NupLayout>& table, unsigned short columns, unsigned short rows) {
  const NupLayout layout(columns, rows);
  table.insert_or_assign(layout.pages, layout);
}

struct LoadTimeRegistration {
  LoadTimeRegistration() { NupLayouts::Register(); }
};
const LoadTimeRegistration g_registration;

}  // namespace

void NupLayouts::Register() {
  std::map<unsigned short, NupLayout>& table = Table();
  Store(table, 1, 1);
  Store(table, 1, 2);
  Store(table, 2, 2);
  Store(table, 2, 3);
  Store(table, 2, 4);
  Store(table, 3, 3);
  Store(table, 4, 4);
}

const NupLayout& NupLayouts::Get(unsigned short pagesPerSheet) {
  const std::map<unsigned short, NupLayout>& table = Table();
  const auto row = table.find(pagesPerSheet);
  if (row == table.end()) BASE_THROW_LOGGED(std::logic_error, "Nup number you specified is not registered.");
  return row->second;
}

}  // namespace tessera

// The command line's shorthand for PrintTicket features: pages per sheet,
// presentation order, media size and orientation, written into the user's
// PrintTicket before the job runs.
#pragma once

#include <string>
#include <vector>

namespace xpspipeline {

struct TicketSettings {
  int pagesPerSheet = 0;    // 0: not given
  std::string order;        // presentation order keyword ("RightBottom"); empty: not given
  std::string media;        // media size keyword ("ISOA4")
  std::string orientation;  // orientation keyword ("Portrait")

  bool Empty() const { return pagesPerSheet == 0 && order.empty() && media.empty() && orientation.empty(); }
};

// The values each option knows, in the order the system's tables hold them.
std::vector<std::string> KnownPagesPerSheet();
std::vector<std::string> KnownOrders();
std::vector<std::string> KnownMediaSizes();
std::vector<std::string> KnownOrientations();

// Each takes what the user typed (keywords compare without regard to case) and
// gives the value to write; a value the system does not know throws
// std::invalid_argument whose message lists the values it knows.
int ParsePagesPerSheet(const std::string& text);
std::string ParseOrder(const std::string& text);
std::string ParseMedia(const std::string& text);
std::string ParseOrientation(const std::string& text);
// ParseMedia also takes the short names of print tools (A4, Letter, DL, C5, #10)
// and PWG self-describing names (iso_a4_210x297mm, na_letter_8.5x11in).

// The named media sizes a PrintCapabilities document (UTF-8 XML) offers: its
// PageMediaSize options that are not constrained, in document order. Throws
// std::runtime_error for a document that is not XML.
std::vector<std::string> OfferedMediaSizes(const std::string& capabilities);

// The offered size to write for media: media itself, else an offered name of
// the same size. Throws std::invalid_argument naming the printer and its sizes.
std::string ChooseOfferedMedia(const std::string& media, const std::vector<std::string>& offered,
                               const std::string& printer);

// The ticket (UTF-8 XML) with the given features written in place of those it
// held, and the driver-private prefix "ns0000" declared when it is not; an empty
// ticket gives a new one holding just these features. Throws
// std::runtime_error, naming what is wrong, for a ticket that is not a
// well-formed PrintTicket.
std::string ApplyTicketSettings(const std::string& ticket, const TicketSettings& settings);

}  // namespace xpspipeline

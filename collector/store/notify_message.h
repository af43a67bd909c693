// The JSON posted to a notify address for one stored response, as its
// latest revision is when it is sent:
//
//   {"id": "...", "page": "NAME.htm", "title": "...",
//    "received_at": "2026-01-01T12:00:00Z", "revision": 1,
//    "name": "...", "email": "...",
//    "answers": [{"question": "1", "text": "...", "field": "...",
//                 "kind": "choice" | "check box" | "text",
//                 "value": "...", "label": "..." | null}, ...],
//    "other": [{"field": "...", "value": "..."}, ...]}
//
// Answers come in page order, only those given: a choice made, a check
// box ticked, a text with more than blanks. A text has no label; a choice
// whose value the page does not offer has null. Fields the page lacks go
// to "other". A change of the answers (a revision, 2 and up) is posted
// again under the same id.
#ifndef POLLWICK_COLLECTOR_STORE_NOTIFY_MESSAGE_H_
#define POLLWICK_COLLECTOR_STORE_NOTIFY_MESSAGE_H_

#include <string>
#include <string_view>

#include "collector/store/response_store.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

std::string NotifyMessage(std::string_view page, const PageStructure& structure,
                          const StoredResponse& response);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_NOTIFY_MESSAGE_H_

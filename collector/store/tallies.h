// What one response adds to its page's counters, so that the results read
// a few counters instead of every response.
#ifndef POLLWICK_COLLECTOR_STORE_TALLIES_H_
#define POLLWICK_COLLECTOR_STORE_TALLIES_H_

#include <string>
#include <string_view>

#include "collector/store/response_store.h"
#include "collector/survey/form_body.h"
#include "collector/survey/page_structure.h"

namespace pollwick {

// Responses that answered `field`: a check box ticked, a radio group or a
// text field with more than blanks in it.
TallyKey AnsweredKey(std::string_view field);
// Responses whose radio group or check box `field` posted `value` (blanks
// trimmed); what filters compare.
TallyKey ChoiceKey(std::string_view field, std::string_view value);
// Responses that answered question `number` in any of its fields. A
// question of several fields (check boxes) needs it to be counted without
// a scan.
TallyKey GroupKey(std::string_view number);
// Fields posted that the page does not have, all responses together.
TallyKey OtherFieldsKey();

// The values a response posted under one name, joined by line feeds when
// there are several (two text boxes under one question share their name).
std::string PostedValue(const FormFields& fields, std::string_view name);

// Fills the texts and tallies of `response` from its fields.
void DescribeResponse(const PageStructure& page, NewResponse& response);

}  // namespace pollwick

#endif  // POLLWICK_COLLECTOR_STORE_TALLIES_H_

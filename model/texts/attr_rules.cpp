// The attribute reset rules. Cells come from q_alloc_dcell, texts from
// q_alloc_string; the list is appended to and released only as a whole.
#include "model/texts/attr_rules_internal.h"

#include <cstring>

#include "model/texts/attribute_internal.h"
#include "model/texts/legacy_settings.h"
#include "runtime/kzstr.h"
#include "runtime/kzstrbuf.h"

namespace {

// Keeps a process-wide linked list of reset rules, filled one text line at a time and searched by
// name without regard to case. Adding looks the name up first, so the earliest rule for a name
// stays in force until the whole list is freed.
dclist* g_rules = nullptr;

}  // namespace

dclist* AttrResetRules(void) { return g_rules; }

dclist* qjFindAttrResetRule(const char* name) {
  if (name == nullptr) return nullptr;
  for (dclist* d = g_rules; d != nullptr; d = d->next) {
    if (attr_detail::EqualNoCase(static_cast<const char*>(d->value1), name)) return d;
  }
  return nullptr;
}

int qjAddNameValue(char* line) {
  if (line == nullptr) return 0;
  qjLINTARA_kzStrUpc(line);
  kzStrBuf* word = kzStrBufNew(512);
  const char* rest = qjNextWordBuf(line, word);
  int added = 0;
  if (rest != nullptr && kzStrBufLength(word) > 0 && qjFindAttrResetRule(kzStrBufText(word)) == nullptr) {
    dclist* d = q_alloc_dcell();
    d->value1 = kzStringDup(kzStrBufText(word));
    const std::string_view tail = attr_detail::Trim(rest);
    // "foo | x" gives rule FOO with a null value2, while "foo bar" stores BAR. The view has no
    // terminator where trailing space was trimmed, so it is copied before duplication.
    if (!tail.empty() && tail.front() != '|') d->value2 = kzStringDup(std::string(tail).c_str());
    dclist** link = &g_rules;
    while (*link != nullptr) link = &(*link)->next;
    *link = d;
    added = 1;
  }
  kzStrBufFree(word);
  return added;
}

void qjFreeNameValueList(void) {
  q_free_dcell_list(g_rules);
  g_rules = nullptr;
}

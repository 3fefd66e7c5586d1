// Answers of the lobby's web services come from outside: a user-information
// answer (JSON), the keyword filter's list (XML) and a fetched account
// (XML). Whatever they hold, reading them must not fault, what they fill
// must stay inside its fields, and the keyword index keeps its filing rule.
#include <string>

#include "CoreSupport.h"
#include "lobby/KeywordFilter.h"
#include "lobby/LoginStart.h"
#include "proto/MemberInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [mode, bytes] = fuzz::BeginCoreRun(data, size);
  const std::string text(bytes.substr(0, bytes.find('\0')));
  switch (mode % 3) {
    case 0: {
      MemberInfo member;
      member.nickname = L"before";
      if (ParseUserInfoAnswer(std::string(bytes), &member)) {
        FUZZ_CHECK(member.nickname.GetLength() <= 63);
        FUZZ_CHECK(member.idText.GetLength() <= 31);
        FUZZ_CHECK(member.province.GetLength() <= 15 && member.city.GetLength() <= 15);
        FUZZ_CHECK(member.avatarIndex >= 1 && member.avatarIndex <= 200);
      } else {
        FUZZ_CHECK(member.nickname == CString(L"before"));
      }
      break;
    }
    case 1: {
      KeywordFilter filter;
      filter.Parse(text);
      KeywordMap map;
      filter.CopyKeywordMap(map);
      // Under a class other than "other" only words that name the class.
      for (const auto& [key, subKeys] : map.classes)
        if (key != L"other")
          for (const auto& [sub, words] : subKeys)
            for (const std::wstring& word : words) FUZZ_CHECK(word.find(key) != std::wstring::npos);
      break;
    }
    default:
      if (const auto account = ParseFetchedAccount(text))
        FUZZ_CHECK(!account->first.IsEmpty() && !account->second.IsEmpty());
      break;
  }
  return 0;
}

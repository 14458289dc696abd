/*
 * Converts the per-player volume list to the bytes of its section and back, keeping the in-memory
 * list newest first. Parsing takes a plain byte span and building returns plain bytes, so
 * ReadPlayerVolumes and WritePlayerVolumes only move bytes between them and the config file.
 * RememberPlayerVolume, FindPlayerVolume and the parser's duplicate check all match through
 * SamePlayerVolumeKey, so they agree on what makes two entries the same.
 */
#include "config/PlayerVolumeSection.h"

#include <algorithm>

#include "base/Bytes.h"
#include "config/ConfigFile.h"

namespace orlavonix {

namespace {

constexpr int32_t MinPercent = 0;
constexpr int32_t MaxPercent = 200;

// string[N] at At; nothing when its length byte claims more than the field holds.
std::optional<std::string> ReadField(std::span<const uint8_t> B, size_t At, size_t N) {
  // At is inside the span because the caller checked the entry count against the section size
  // before reading any entry.
  size_t Len = B[At];
  if (Len > N)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(B.data() + At + 1), Len);
}

} // namespace

bool SamePlayerVolumeKey(const TPlayerVolumeEntry& E, std::string_view Address,
                         std::string_view Nickname) {
  return E.Nickname == Nickname && SameTextAscii(E.Address, Address);
}

std::optional<TPlayerVolumeList> ParsePlayerVolumeSection(std::span<const uint8_t> Bytes) {
  if (Bytes.size() < 4)
    return std::nullopt;
  const int32_t Count = GetLE<int32_t>(Bytes.data());
  if (Count < 0 || static_cast<size_t>(Count) > MaxPlayerVolumes)
    return std::nullopt;
  const size_t N = static_cast<size_t>(Count);
  // Dividing instead of multiplying cannot overflow. An entry takes 256 + 30 + 4 = 290 bytes, so a
  // section of 4 + 580 bytes holds at most 2 entries, and a count of 3 is rejected.
  if ((Bytes.size() - 4) / PlayerVolumeEntrySize < N)
    return std::nullopt;
  TPlayerVolumeList List;
  for (size_t I = 0; I < N; ++I) {
    const size_t At = 4 + I * PlayerVolumeEntrySize;
    auto Address = ReadField(Bytes, At, PlayerVolumeAddressMax);
    auto Nick = ReadField(Bytes, At + PlayerVolumeAddressMax + 1, PlayerVolumeNickMax);
    const int32_t Percent =
        GetLE<int32_t>(Bytes.data() + At + PlayerVolumeAddressMax + 1 + PlayerVolumeNickMax + 1);
    // Entries are stored newest first, so for a repeated key the first and newest entry is kept.
    if (!Address || !Nick || Address->empty() || Nick->empty() ||
        FindPlayerVolume(List, *Address, *Nick))
      continue;
    List.push_back(
        {std::move(*Address), std::move(*Nick), std::clamp(Percent, MinPercent, MaxPercent)});
  }
  return List;
}

std::vector<uint8_t> BuildPlayerVolumeSection(const TPlayerVolumeList& List) {
  const size_t N = std::min(List.size(), MaxPlayerVolumes);
  TByteWriter Out;
  Out.I32(static_cast<int32_t>(N));
  for (size_t I = 0; I < N; ++I)
    Out.ShortString(List[I].Address, PlayerVolumeAddressMax)
        .ShortString(List[I].Nickname, PlayerVolumeNickMax)
        .I32(std::clamp(List[I].Percent, MinPercent, MaxPercent));
  return std::move(Out.Data());
}

TPlayerVolumeList ReadPlayerVolumes(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionPlayerVolumes, false);
  if (!S)
    return {};
  return ParsePlayerVolumeSection(S->View()).value_or(TPlayerVolumeList{});
}

void WritePlayerVolumes(TConfigFile& Config, const TPlayerVolumeList& List) {
  auto* S = Config.GetSection(SectionPlayerVolumes, true);
  std::vector<uint8_t> Bytes = BuildPlayerVolumeSection(List);
  S->SetSize(0);
  S->Seek(0);
  S->Write(Bytes.data(), Bytes.size());
}

std::optional<int32_t> FindPlayerVolume(const TPlayerVolumeList& List, std::string_view Address,
                                        std::string_view Nickname) {
  for (const auto& E : List)
    if (SamePlayerVolumeKey(E, Address, Nickname))
      return E.Percent;
  return std::nullopt;
}

void RememberPlayerVolume(TPlayerVolumeList& List, std::string_view Address,
                          std::string_view Nickname, int32_t Percent) {
  if (Address.empty() || Nickname.empty())
    return;
  std::erase_if(
      List, [&](const TPlayerVolumeEntry& E) { return SamePlayerVolumeKey(E, Address, Nickname); });
  // Clamping comes before the 100 test: 250 becomes 200 and is stored, while 100 only removes the
  // key.
  Percent = std::clamp(Percent, MinPercent, MaxPercent);
  if (Percent != 100)
    List.insert(List.begin(), {std::string(Address), std::string(Nickname), Percent});
  // New entries go to the front, so resizing drops the oldest ones at the tail.
  if (List.size() > MaxPlayerVolumes)
    List.resize(MaxPlayerVolumes);
}

} // namespace orlavonix

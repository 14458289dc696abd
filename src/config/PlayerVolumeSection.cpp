#include "config/PlayerVolumeSection.h"

#include <algorithm>

#include "config/ConfigFile.h"

namespace orlavonix {

namespace {

constexpr int32_t MinPercent = 0;
constexpr int32_t MaxPercent = 200;

int32_t ReadI32At(std::span<const uint8_t> B, size_t At) {
  uint32_t V = static_cast<uint32_t>(B[At]) | static_cast<uint32_t>(B[At + 1]) << 8 |
               static_cast<uint32_t>(B[At + 2]) << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
  return static_cast<int32_t>(V);
}

void AppendI32(std::vector<uint8_t>& Out, int32_t V) {
  auto U = static_cast<uint32_t>(V);
  for (int Shift = 0; Shift < 32; Shift += 8)
    Out.push_back(static_cast<uint8_t>(U >> Shift));
}

// string[N] at At; nothing when its length byte claims more than the field holds.
std::optional<std::string> ReadField(std::span<const uint8_t> B, size_t At, size_t N) {
  size_t Len = B[At];
  if (Len > N)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(B.data() + At + 1), Len);
}

void AppendField(std::vector<uint8_t>& Out, std::string_view S, size_t N) {
  size_t Len = std::min(S.size(), N);
  Out.push_back(static_cast<uint8_t>(Len));
  Out.insert(Out.end(), S.begin(), S.begin() + static_cast<std::ptrdiff_t>(Len));
  Out.insert(Out.end(), N - Len, uint8_t(0));
}

} // namespace

bool SamePlayerVolumeKey(const TPlayerVolumeEntry& E, std::string_view Address,
                         std::string_view Nickname) {
  return E.Nickname == Nickname && SameTextAscii(E.Address, Address);
}

std::optional<TPlayerVolumeList> ParsePlayerVolumeSection(std::span<const uint8_t> Bytes) {
  if (Bytes.size() < 4)
    return std::nullopt;
  const int32_t Count = ReadI32At(Bytes, 0);
  if (Count < 0 || static_cast<size_t>(Count) > MaxPlayerVolumes)
    return std::nullopt;
  const size_t N = static_cast<size_t>(Count);
  if ((Bytes.size() - 4) / PlayerVolumeEntrySize < N)
    return std::nullopt;
  TPlayerVolumeList List;
  for (size_t I = 0; I < N; ++I) {
    const size_t At = 4 + I * PlayerVolumeEntrySize;
    auto Address = ReadField(Bytes, At, PlayerVolumeAddressMax);
    auto Nick = ReadField(Bytes, At + PlayerVolumeAddressMax + 1, PlayerVolumeNickMax);
    const int32_t Percent =
        ReadI32At(Bytes, At + PlayerVolumeAddressMax + 1 + PlayerVolumeNickMax + 1);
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
  std::vector<uint8_t> Out;
  Out.reserve(4 + N * PlayerVolumeEntrySize);
  AppendI32(Out, static_cast<int32_t>(N));
  for (size_t I = 0; I < N; ++I) {
    AppendField(Out, List[I].Address, PlayerVolumeAddressMax);
    AppendField(Out, List[I].Nickname, PlayerVolumeNickMax);
    AppendI32(Out, std::clamp(List[I].Percent, MinPercent, MaxPercent));
  }
  return Out;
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
  Percent = std::clamp(Percent, MinPercent, MaxPercent);
  if (Percent != 100)
    List.insert(List.begin(), {std::string(Address), std::string(Nickname), Percent});
  if (List.size() > MaxPlayerVolumes)
    List.resize(MaxPlayerVolumes);
}

} // namespace orlavonix

/*
 * Keeps the client's view of the server's channels and players in two registries, and parses
 * channel records out of packets. Each registry is an owning vector of heap records plus an
 * id-to-pointer map. Both structures are changed together under one recursive mutex per registry,
 * so a caller holding Mutex() can still call methods that lock again. Records sit on the heap, so
 * a pointer from Find stays valid while other records come and go, until its own record is deleted
 * or the list cleared. Text helpers read the fixed-size fields of the packed records as strings.
 */
#include "client/ClientRegistry.h"

#include <algorithm>
#include <cstring>

#include "base/Bytes.h"
#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {

namespace {
// Length of a terminated text within Limit bytes, with its zero; 0 if none.
size_t TerminatedLength(const uint8_t* P, size_t Limit) {
  const void* Z = std::memchr(P, 0, Limit);
  // Example: "ab" followed by a zero gives 3, counting the zero, so callers step past it. No zero
  // within Limit bytes gives 0, which callers take as a malformed record.
  return Z ? static_cast<size_t>(static_cast<const uint8_t*>(Z) - P) + 1 : 0;
}

// Removes and destroys the one element owning P, matched by pointer identity, and does nothing if
// P is absent; the caller erases the map entry itself.
template <typename Item> void EraseItem(std::vector<std::unique_ptr<Item>>& Items, const Item* P) {
  // Searches from the newest, where recent additions are.
  for (size_t I = Items.size(); I > 0; --I)
    if (Items[I - 1].get() == P) {
      Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(I - 1));
      return;
    }
}
} // namespace

// A record is a 16-byte head in TChannelInfo's packed layout, followed by three zero-terminated
// texts. Each text search is bounded both by the bytes left and by its field size, so an accepted
// text, zero included, always fits Name, Topic or Description.
bool ReadChannelRecord(const uint8_t* Source, size_t Available, TChannelRecord& Record,
                       size_t& Used) {
  Used = 0;
  if (Available < 16)
    return false;
  size_t Pos = 16;
  size_t NameLen = TerminatedLength(Source + Pos, std::min<size_t>(Available - Pos, 31));
  if (!NameLen)
    return false;
  Pos += NameLen;
  size_t TopicLen = TerminatedLength(Source + Pos, std::min<size_t>(Available - Pos, 257));
  if (!TopicLen)
    return false;
  Pos += TopicLen;
  size_t DescLen = TerminatedLength(Source + Pos, std::min<size_t>(Available - Pos, 4097));
  if (!DescLen)
    return false;
  // Clearing first leaves the bytes after each text and the Password zero. On any failure above,
  // Record is untouched and Used stays 0.
  std::memset(&Record, 0, sizeof Record);
  std::memcpy(&Record.Info, Source, 16);
  std::memcpy(Record.Info.Name, Source + 16, NameLen);
  std::memcpy(Record.Info.Topic, Source + 16 + NameLen, TopicLen);
  std::memcpy(Record.Info.Description, Source + 16 + NameLen + TopicLen, DescLen);
  // Example: name "A" (2), topic "" (1) and description "xy" (3) give Used = 16+2+1+3 = 22, the
  // offset of the next record.
  Used = 16 + NameLen + TopicLen + DescLen;
  return true;
}

std::string ChannelName(const TChannelInfo& C) {
  return FieldText(C.Name);
}
std::string ChannelTopic(const TChannelInfo& C) {
  return FieldText(C.Topic);
}
std::string ChannelDescription(const TChannelInfo& C) {
  return FieldText(C.Description);
}
std::string PlayerNick(const TPlayerRecord& P) {
  return GetShortString(P.Nick, 29);
}
std::string PlayerVoiceRequest(const TPlayerRecord& P) {
  return GetShortString(P.VoiceRequest, 29);
}

// TPlayerEntry's 44 bytes match the leading fields of TPlayerRecord, as the header's
// static_asserts pin. The copy fills those fields, and the memset leaves VoiceRequest and Muted
// zero.
TPlayerRecord PlayerFromEntry(const TPlayerEntry& E) {
  TPlayerRecord R;
  std::memset(&R, 0, sizeof R);
  std::memcpy(&R, &E, sizeof E);
  return R;
}

// ---------------------------------------------------------------------------

TChannelRecord* TChannels::Find(uint32_t Id) const {
  // Returns the stored record, not a copy. A caller that keeps the pointer past this call must
  // hold Mutex(), so that a Delete or Clear elsewhere cannot free it.
  std::lock_guard<std::recursive_mutex> G(FLock);
  auto It = FIndex.find(Id);
  return It == FIndex.end() ? nullptr : It->second;
}

bool TChannels::Add(const TChannelRecord& Record) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // A known id is overwritten in place, so duplicates never raise the count and held pointers see
  // the new data.
  if (TChannelRecord* Old = Find(Record.Info.Id)) {
    *Old = Record;
    return true;
  }
  // The limit only stops new ids; a full registry still takes updates.
  if (FItems.size() >= MaxChannels)
    return false;
  FItems.push_back(std::make_unique<TChannelRecord>(Record));
  FIndex[Record.Info.Id] = FItems.back().get();
  return true;
}

bool TChannels::Get(uint32_t Id, TChannelRecord& Record) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TChannelRecord* C = Find(Id);
  if (!C)
    return false;
  Record = *C;
  return true;
}

bool TChannels::Exists(uint32_t Id) const {
  return Find(Id) != nullptr;
}

// Unknown ids are ignored, unlike in Add.
void TChannels::Update(const TChannelRecord& Record) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (TChannelRecord* C = Find(Record.Info.Id))
    *C = Record;
}

void TChannels::Delete(uint32_t Id) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TChannelRecord* C = Find(Id);
  if (!C)
    return;
  // Both structures drop the entry, so FIndex keeps no pointer to the record that EraseItem frees.
  FIndex.erase(Id);
  EraseItem(FItems, C);
}

std::string TChannels::GetName(uint32_t Id) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TChannelRecord* C = Find(Id);
  return C ? ChannelName(C->Info).substr(0, 29) : std::string();
}

// Follows ParentId upward until it reaches a channel without a parent; callers hold FLock. At most
// Count()+1 steps run, because a chain without a loop is never longer than the number of records.
// A loop or an unknown parent therefore yields nullptr. Example: 5 → 3 → NoParent returns channel
// 3.
const TChannelRecord* TChannels::TopLevel(const TChannelRecord* C) const {
  // A hostile server can send parents that form a loop.
  for (size_t Steps = 0; C && Steps <= FItems.size(); ++Steps) {
    if (C->Info.ParentId == NoParent)
      return C;
    C = Find(static_cast<uint32_t>(C->Info.ParentId));
  }
  return nullptr;
}

void TChannels::SetPassword(uint32_t Id, std::string_view Password) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // The password goes on the top-level channel, so a whole tree shares it; nothing happens if the
  // id or its root is unknown.
  if (auto* Top = const_cast<TChannelRecord*>(TopLevel(Find(Id))))
    SetShortString(Top->Password, 29, Password);
}

// True when A is B's top-level channel or a direct child of it, and each of the two is flagged
// hierarchical or has a parent. Example: with 1 a hierarchical top and 7 its child, (1,7) and
// (7,1) are both true.
bool TChannels::SameFamily(uint32_t A, uint32_t B) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TChannelRecord* CA = Find(A);
  const TChannelRecord* CB = Find(B);
  if (!CA || !CB)
    return false;
  auto Related = [](const TChannelRecord* C) {
    return HasFlag(C->Info.Flags, cfHierarchical) || C->Info.ParentId != NoParent;
  };
  if (!Related(CA) || !Related(CB))
    return false;
  const TChannelRecord* Top = TopLevel(CB);
  if (!Top)
    return false;
  return Top == CA || (CA->Info.ParentId != NoParent &&
                       static_cast<uint32_t>(CA->Info.ParentId) == Top->Info.Id);
}

bool TChannels::FindByName(std::string_view Name, int32_t ParentId, uint32_t& Id) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // Searches newest first, so with duplicate names under one parent the latest one wins. Names
  // must match exactly. Id is untouched on false.
  for (size_t I = FItems.size(); I > 0; --I) {
    const TChannelInfo& C = FItems[I - 1]->Info;
    if (C.ParentId == ParentId && ChannelName(C) == Name) {
      Id = C.Id;
      return true;
    }
  }
  return false;
}

// Each record copied is over 4 KiB; ForEach avoids the copies.
std::vector<TChannelRecord> TChannels::List() const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  std::vector<TChannelRecord> Out;
  Out.reserve(FItems.size());
  for (const auto& C : FItems)
    Out.push_back(*C);
  return Out;
}

size_t TChannels::Count() const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  return FItems.size();
}

// Every pointer obtained from Find dangles afterwards.
void TChannels::Clear() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FIndex.clear();
  FItems.clear();
}

// ---------------------------------------------------------------------------

TPlayerItem* TPlayers::Find(uint32_t Id) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  auto It = FIndex.find(Id);
  return It == FIndex.end() ? nullptr : It->second;
}

bool TPlayers::Add(const TPlayerRecord& Record) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  // Only Record is replaced, so SoundData and Volume survive a re-add.
  if (TPlayerItem* Old = Find(Record.Id)) {
    Old->Record = Record;
    return true;
  }
  if (FItems.size() >= MaxPlayers)
    return false;
  auto Item = std::make_unique<TPlayerItem>();
  Item->Record = Record;
  // The pointer is taken before the move; the object that the unique_ptr owns does not move.
  FIndex[Record.Id] = Item.get();
  FItems.push_back(std::move(Item));
  return true;
}

bool TPlayers::Get(uint32_t Id, TPlayerRecord& Record) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TPlayerItem* P = Find(Id);
  if (!P)
    return false;
  Record = P->Record;
  return true;
}

bool TPlayers::Exists(uint32_t Id) const {
  return Find(Id) != nullptr;
}

void TPlayers::Update(const TPlayerRecord& Record) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  if (TPlayerItem* P = Find(Record.Id))
    P->Record = Record;
}

// Destroying the item drops its reference to SoundData.
void TPlayers::Remove(uint32_t Id) {
  std::lock_guard<std::recursive_mutex> G(FLock);
  TPlayerItem* P = Find(Id);
  if (!P)
    return;
  FIndex.erase(Id);
  EraseItem(FItems, P);
}

std::string TPlayers::GetNick(uint32_t Id) const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  const TPlayerItem* P = Find(Id);
  return P ? PlayerNick(P->Record) : std::string();
}

std::vector<TPlayerRecord> TPlayers::List() const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  std::vector<TPlayerRecord> Out;
  Out.reserve(FItems.size());
  for (const auto& P : FItems)
    Out.push_back(P->Record);
  return Out;
}

size_t TPlayers::Count() const {
  std::lock_guard<std::recursive_mutex> G(FLock);
  return FItems.size();
}

void TPlayers::Clear() {
  std::lock_guard<std::recursive_mutex> G(FLock);
  FIndex.clear();
  FItems.clear();
}

} // namespace orlavonix

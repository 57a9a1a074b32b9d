#pragma once

#include <deque>
#include <vector>

#include "comm/SerialLine.h"

// A line whose answers are scripted. Each written frame releases the next scripted reply;
// a reply is a list of chunks with a pause after each, longer than any read waits: a read
// that reaches the end of a chunk before it is satisfied returns short, the next read goes
// on with the next chunk.
class CScriptedLine : public ISerialLine {
 public:
  using Chunk = std::vector<uint8_t>;
  using Reply = std::vector<Chunk>;

  void QueueReply(Reply reply) { m_replies.push_back(std::move(reply)); }
  void QueueSilence() { m_replies.push_back({}); }

  void PurgeReceive() override {
    ++purges;
    m_current.clear();
  }
  void Write(std::span<const uint8_t> frame) override {
    writes.emplace_back(frame.begin(), frame.end());
    m_current.clear();
    if (m_replies.empty()) return;
    for (auto& chunk : m_replies.front()) m_current.push_back(std::move(chunk));
    m_replies.pop_front();
    m_offset = 0;
  }
  size_t Read(std::span<uint8_t> dst) override {
    ++reads;
    size_t got = 0;
    while (got < dst.size()) {
      if (m_current.empty()) return got;
      const Chunk& chunk = m_current.front();
      if (m_offset == chunk.size()) {  // the pause after a chunk ends this read
        m_current.pop_front();
        m_offset = 0;
        return got;
      }
      dst[got++] = chunk[m_offset++];
    }
    return got;
  }

  std::vector<std::vector<uint8_t>> writes;
  int purges = 0;
  int reads = 0;

 private:
  std::deque<Reply> m_replies;
  std::deque<Chunk> m_current;
  size_t m_offset = 0;
};

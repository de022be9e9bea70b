// The ranks of a build with MPI: the processes mpirun started, rank 0 the
// one that writes.
//
// Five kinds of message, each with its tag:
//   deck   rank 0 -> rank r   rank 0's Fourier rule, --group-velocity and the
//                             grid of --dos (4 bytes each), the frequency of
//                             --at-frequency (8 bytes), --eps-map (4 bytes),
//                             its cell file's
//                             name and text (each with its length, 8 bytes),
//                             then the deck text, once at the start
//   ack    rank r -> rank 0   the deck has come: once, as long as the largest
//                             point, so that the way of the points is proven too
//   end    rank 0 -> rank r   one byte, rank 0's word: the run went well, or
//                             it stopped; exactly one to each rank
//   point  rank r -> rank 0   the point index g (8 bytes), then the point's bytes
//   final  rank r -> rank 0   how rank r ended (4 bytes: well, stopped, or
//                             quietly on rank 0's word), the signal that stopped
//                             it or 0 (4 bytes), the safe points it had passed
//                             (8 bytes), then its stop message; exactly one
//                             from each rank, its last message
// The messages of one rank to another arrive in the order sent. Each side
// ends by taking every message still meant for it (rank 0 everything up to
// each rank's final, a rank the end word), so no send is left unmatched when
// MPI ends.
//
// MPI's blocking calls spin on a core that here belongs to the pool threads of
// the same rank; so every wait tests, and sleeps a little longer each time
// nothing has come (up to a millisecond). A wait of rank 0 also looks for the
// final of every other rank, and a wait of another rank for rank 0's end word:
// no rank waits for one that has stopped.
//
// A transport can fail one way only and silently (a rank whose shared memory
// a limit refused drops what rank 0 sends it and still reaches rank 0): the
// deck and its ack prove both ways within answer_seconds, and either side
// stops with the same line when they do not. Past that, every rank waits for
// a rank that answered until it sends its final (it always does, or dies and
// takes the run down through mpirun), for one that did not only until the
// same bound. Rank 0 ended by a signal of its own has its line and files out
// first and then gives the others grace_seconds: mpirun, signalled, sends its
// ranks SIGTERM and kills them one second later, and some may be gone. When
// some other rank has not ended or not taken its messages by then, rank 0
// leaves MPI unfinalised: the process ends by its signal at once, where
// MPI_Finalize would wait for ranks that never come. Another rank ended by a
// signal still waits for rank 0's word, which comes (a signal of that rank
// alone is the run's line once rank 0 reaches the safe point where it came)
// or mpirun kills it. Every other end finalises, since every rank's waits
// are bounded or answered.
//
// Every rank runs the same stages and so passes the same safe points
// (check_interrupt) in the same order: a stop that follows from the deck is
// met by every rank at the same place. So rank 0 acts on the stop of another
// rank only once it has passed more safe points than that rank had when it
// stopped: a stop rank 0 meets itself comes first, with every record before
// it written as one process writes them, and a stop of that rank alone (a
// thread or memory failure, a signal) ends rank 0 at the next safe point
// past the place where it happened.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/interrupt.hpp"
#include "model/limits.hpp"
#include "model/ranks.hpp"

namespace lumband {

namespace {

constexpr int tag_deck = 1, tag_end = 2, tag_point = 3, tag_final = 4, tag_ack = 5;

using Clock = std::chrono::steady_clock;
// MPI_Init returns once every rank is up, and rank 0 only reads the deck and
// locks the folder before it sends it: a generous bound for the first
// exchange, also on a loaded machine or a slow file system. Both sides stop
// with the same line, which names it.
constexpr auto answer_seconds = std::chrono::seconds(20);

[[noreturn]] void stop_unanswered(int r) {
  static_assert(answer_seconds == std::chrono::seconds(20), "the line below names the bound");
  stop(" no message between rank 0 and rank " + std::to_string(r) +
       " within 20 s: MPI's transport between them fails (a memory limit on that rank, ulimit -v, is one cause)");
}
// Well inside the second mpirun leaves between its SIGTERM and SIGKILL.
constexpr auto grace_seconds = std::chrono::milliseconds(300);
// At least the bytes of the largest point the options allow: its
// frequencies, every frequency and the mode of the selected point, the group
// velocities, the symmetry report.
std::size_t ack_bytes(const RunOptions& options) {
  return sizeof(double) * (3 * maxbands + 2 * static_cast<std::size_t>(limits_of(options).maxham)) + 4096;
}

// Every option of RunOptions, as the deck message carries them.
struct SentOptions {
  FourierRule rule;
  std::string cell;
  bool group_velocity;
  int dos;
  std::string json;
  double at_frequency;
  bool eps_map;
};

constexpr char word_done = 0, word_stop = 1;
enum : std::int32_t { ended_well = 0, ended_stopped = 1, ended_quietly = 2 };

// The pause between two looks at the messages: from a microsecond up to a
// millisecond, twice as long each time nothing has come.
class Pause {
 public:
  void operator()() {
    ns_ = std::min(ns_ * 2, 1000000L);
    const timespec t{0, ns_};
    nanosleep(&t, nullptr);
  }

 private:
  long ns_ = 500;
};

template <class T>
void put(std::string& buf, T v) {
  buf.append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <class T>
T get(const std::string& buf, std::size_t at) {
  if (buf.size() < at + sizeof(T)) throw std::logic_error("Ranks: a message shorter than its header");
  T v;
  std::memcpy(&v, buf.data() + at, sizeof v);
  return v;
}

struct Final {
  std::int32_t how = ended_well;
  std::int32_t signal = 0;
  std::int64_t safe_points = 0;
  std::string message;
};

class MpiRanks final : public Ranks {
 public:
  MpiRanks(int& argc, char**& argv) {
    // Only the main thread of a rank calls MPI; the pool threads never do.
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    MPI_Comm_size(MPI_COMM_WORLD, &size_);
    if (rank_ == 0) {
      ended_.assign(size_, 0);
      acked_.assign(size_, 0);
      finals_.resize(size_);
    }
    set_safe_point_poll(&MpiRanks::poll_of, this);
    // Every rank is up once MPI_Init returns: the first exchange is due from here.
    answer_by_ = Clock::now() + answer_seconds;
  }

  ~MpiRanks() override {
    set_safe_point_poll(nullptr, nullptr);
    if (complete_) MPI_Finalize();
  }

  int rank() const override { return rank_; }
  int size() const override { return size_; }

  InputTexts share_deck(const InputTexts& texts, RunOptions& options) override {
    // Every option of RunOptions travels here, or the ranks would compute
    // with different ones: the rule, --group-velocity, the grid of --dos, the
    // frequency of --at-frequency, --eps-map, then
    // the cell file's name and text and the JSON file's name, each with its
    // length, then the deck.
    static_assert(sizeof(RunOptions) == sizeof(SentOptions), "send every option of RunOptions with the deck");
    if (rank_ == 0) {
      std::string buf;
      put<std::int32_t>(buf, static_cast<std::int32_t>(options.rule));
      put<std::int32_t>(buf, options.group_velocity ? 1 : 0);
      put<std::int32_t>(buf, options.dos);
      put<double>(buf, options.at_frequency);
      put<std::int32_t>(buf, options.eps_map ? 1 : 0);
      put<std::uint64_t>(buf, options.cell.size());
      buf += options.cell;
      put<std::uint64_t>(buf, texts.cell.size());
      buf += texts.cell;
      put<std::uint64_t>(buf, options.json.size());
      buf += options.json;
      buf += texts.deck;
      for (int r = 1; r < size_; ++r) send(r, tag_deck, buf);
      deck_sent_ = true;
      wait_acks();
      return texts;
    }
    Pause pause;
    for (;;) {
      check_signal();
      MPI_Status st;
      if (probe(0, MPI_ANY_TAG, st)) {
        if (st.MPI_TAG == tag_end) {
          take_end(st);
          throw StoppedElsewhere();
        }
        if (st.MPI_TAG != tag_deck) throw std::logic_error("Ranks: a message out of turn before the deck");
        const std::string buf = take(st);
        const auto rule = get<std::int32_t>(buf, 0);
        if (rule != static_cast<std::int32_t>(FourierRule::inverse) &&
            rule != static_cast<std::int32_t>(FourierRule::normal))
          throw std::logic_error("Ranks: a deck message with no Fourier rule");
        options.rule = static_cast<FourierRule>(rule);
        options.group_velocity = get<std::int32_t>(buf, sizeof(std::int32_t)) != 0;
        options.dos = get<std::int32_t>(buf, 2 * sizeof(std::int32_t));
        options.at_frequency = get<double>(buf, 3 * sizeof(std::int32_t));
        options.eps_map = get<std::int32_t>(buf, 3 * sizeof(std::int32_t) + sizeof(double)) != 0;
        std::size_t at = 4 * sizeof(std::int32_t) + sizeof(double);
        auto text = [&]() {
          const auto n = static_cast<std::size_t>(get<std::uint64_t>(buf, at));
          at += sizeof(std::uint64_t);
          if (n > buf.size() - at) throw std::logic_error("Ranks: a deck message cut short");
          std::string t = buf.substr(at, n);
          at += n;
          return t;
        };
        options.cell = text();
        InputTexts texts;
        texts.cell = text();
        options.json = text();
        texts.deck = buf.substr(at);
        send(0, tag_ack, std::string(ack_bytes(options), '\0'));
        reached_ = true;
        return texts;
      }
      if (Clock::now() > answer_by_) stop_unanswered(rank_);
      pause();
    }
  }

  void send_point(long g, std::string bytes) override {
    if (rank_ == 0) throw std::logic_error("Ranks: rank 0 sends no point");
    std::string buf;
    put<std::int64_t>(buf, g);
    buf += bytes;
    send(0, tag_point, std::move(buf));
  }

  std::string receive_point(int from, long g) override {
    if (rank_ != 0 || from < 1 || from >= size_) throw std::logic_error("Ranks: a point from no other rank");
    Pause pause;
    for (;;) {
      check_signal();
      poll();
      MPI_Status st;
      if (probe(from, tag_point, st)) {
        std::string buf = take(st);
        if (get<std::int64_t>(buf, 0) != g) throw std::logic_error("Ranks: the points of a rank out of order");
        return buf.substr(sizeof(std::int64_t));
      }
      // Its final was taken by the poll: a rank that stopped will not send
      // the point, one that ended well sent all its points before.
      if (ended_[from] && finals_[from].how == ended_stopped) throw_stop_of(from);
      if (ended_[from]) throw std::logic_error("Ranks: a rank ended without its point " + std::to_string(g));
      pause();
    }
  }

  void poll() override {
    MPI_Status st;
    if (rank_ == 0) {
      while (probe(MPI_ANY_SOURCE, tag_final, st)) take_final(st);
      // The stop met earliest among those rank 0 has passed without meeting them.
      int first = 0;
      for (int r = 1; r < size_; ++r)
        if (ended_[r] && finals_[r].how == ended_stopped && finals_[r].safe_points < safe_points_ &&
            (first == 0 || finals_[r].safe_points < finals_[first].safe_points))
          first = r;
      if (first != 0) throw_stop_of(first);
    } else if (!end_taken_ && probe(0, tag_end, st)) {
      take_end(st);
      throw StoppedElsewhere();
    }
  }

  void conclude() override {
    if (rank_ == 0) {
      // Every other rank's final, a signal of this rank still ending the run.
      Pause pause;
      for (int r = 1; r < size_; ++r) {
        while (!ended_[r]) {
          check_signal();
          if (!drain_one(r)) pause();
        }
        drain_after_final(r);
      }
      for (int r = 1; r < size_; ++r)
        if (finals_[r].how == ended_stopped) throw_stop_of(r);
      end_all(word_done);
      complete_ = wait_sends(Clock::time_point::max());
      return;
    }
    send_final(ended_well, 0, "");
    // Rank 0 may write for a while yet; a signal of this rank ends the wait.
    wait_end(Clock::time_point::max(), true);
    complete_ = wait_sends(Clock::time_point::max());
    if (end_word_ == word_stop) throw StoppedElsewhere();
  }

  void abandon(const Stop& s) override {
    // A signal of this rank's own: mpirun may have signalled every rank.
    const bool signalled = pending_interrupt() != 0;
    const Clock::time_point grace = Clock::now() + grace_seconds;
    if (rank_ == 0) {
      if (!end_sent_) end_all(word_stop);
      Pause pause;
      bool all = true;
      for (int r = 1; r < size_; ++r) {
        // A rank that never answered may never send its final either.
        const Clock::time_point by = signalled ? grace : acked_[r] ? Clock::time_point::max() : answer_by_;
        while (!ended_[r] && Clock::now() <= by)
          if (!drain_one(r)) pause();
        if (ended_[r]) drain_after_final(r);
        all = all && ended_[r] && (acked_[r] || !deck_sent_);
      }
      const bool sent = wait_sends(signalled || !all ? grace : Clock::time_point::max());
      // Every other rank reaches MPI_Finalize within its own bounds, but
      // after a signal some may be gone.
      complete_ = !signalled || (all && sent);
      return;
    }
    if (!final_sent_) {
      const auto* sig = dynamic_cast<const Interrupted*>(&s);
      const bool quiet = dynamic_cast<const StoppedElsewhere*>(&s) != nullptr;
      send_final(quiet ? ended_quietly : ended_stopped, sig ? sig->signal : 0, s.message);
    }
    // Rank 0 always answers a rank that took its deck, also after a signal
    // (a signal of mpirun's reached it too, and one of this rank alone must
    // reach it, at a safe point that may lie a while ahead, to be the run's
    // line); one that did not take the deck may not be reached at all.
    const bool answered = wait_end(reached_ ? Clock::time_point::max() : answer_by_, false);
    const bool sent = wait_sends(answered ? Clock::time_point::max() : grace);
    complete_ = !signalled || (answered && sent);
  }

 private:
  struct Outgoing {
    std::string buf;
    MPI_Request req = MPI_REQUEST_NULL;
  };

  static void poll_of(void* self) {
    auto* ranks = static_cast<MpiRanks*>(self);
    ++ranks->safe_points_;
    ranks->poll();
  }

  // A signal of this rank ends its waits as it ends its work.
  static void check_signal() {
    if (const int sig = pending_interrupt()) throw Interrupted(sig);
  }

  bool probe(int source, int tag, MPI_Status& st) {
    int flag = 0;
    MPI_Iprobe(source, tag, MPI_COMM_WORLD, &flag, &st);
    return flag != 0;
  }

  std::string take(const MPI_Status& st) {
    int n = 0;
    MPI_Get_count(&st, MPI_BYTE, &n);
    std::string buf(static_cast<std::size_t>(n), '\0');
    MPI_Recv(buf.data(), n, MPI_BYTE, st.MPI_SOURCE, st.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return buf;
  }

  // The buffer stays with its request until the send is complete; the list
  // keeps every element where it is.
  void send(int to, int tag, std::string buf) {
    sends_.push_back({std::move(buf), MPI_REQUEST_NULL});
    Outgoing& o = sends_.back();
    MPI_Isend(o.buf.data(), static_cast<int>(o.buf.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD, &o.req);
    reap_sends();
  }

  void reap_sends() {
    for (auto it = sends_.begin(); it != sends_.end();) {
      int done = 0;
      MPI_Test(&it->req, &done, MPI_STATUS_IGNORE);
      it = done ? sends_.erase(it) : std::next(it);
    }
  }

  // Every send of this rank is taken by its receiver, which always ends by
  // taking what was meant for it; false when some are left at the bound.
  bool wait_sends(Clock::time_point by) {
    Pause pause;
    for (reap_sends(); !sends_.empty(); reap_sends()) {
      if (Clock::now() > by) return false;
      pause();
    }
    return true;
  }

  // Rank 0: the ack of every other rank, or the stop of one that stopped
  // before it took the deck. Each rank's messages are taken in the order
  // sent: the stop of a rank that took the deck comes after its ack, and is
  // for the safe points to act on.
  void wait_acks() {
    Pause pause;
    for (int left = size_ - 1; left > 0;) {
      check_signal();
      bool any = false;
      for (int r = 1; r < size_; ++r) {
        MPI_Status st;
        if (acked_[r] || !probe(r, MPI_ANY_TAG, st)) continue;
        any = true;
        if (st.MPI_TAG == tag_final) {
          take_final(st);
          throw_stop_of(r);
        }
        if (st.MPI_TAG != tag_ack) throw std::logic_error("Ranks: a message out of turn before the ack");
        take(st);
        acked_[r] = 1;
        --left;
      }
      if (any) continue;
      if (Clock::now() > answer_by_)
        for (int r = 1; r < size_; ++r)
          if (!acked_[r]) stop_unanswered(r);
      pause();
    }
  }

  // Rank 0, at the end: what rank r sent before its final and nobody took
  // (points a stop made needless; its final may have been taken first, at a
  // safe point), so that each of its sends completes.
  void drain_after_final(int r) {
    while (drain_one(r)) {
    }
  }

  // Rank 0, at the end: takes the next message of rank r (a point nobody
  // waits for any more is dropped). False when none has come.
  bool drain_one(int r) {
    MPI_Status st;
    if (!probe(r, MPI_ANY_TAG, st)) return false;
    if (st.MPI_TAG == tag_final)
      take_final(st);
    else
      take(st);
    return true;
  }

  void take_final(const MPI_Status& st) {
    const std::string buf = take(st);
    Final& f = finals_[st.MPI_SOURCE];
    f.how = get<std::int32_t>(buf, 0);
    f.signal = get<std::int32_t>(buf, 4);
    f.safe_points = get<std::int64_t>(buf, 8);
    f.message = buf.substr(16);
    ended_[st.MPI_SOURCE] = 1;
  }

  [[noreturn]] void throw_stop_of(int r) {
    if (finals_[r].signal != 0) throw Interrupted(finals_[r].signal);
    throw Stop(finals_[r].message);
  }

  void end_all(char word) {
    for (int r = 1; r < size_; ++r) send(r, tag_end, std::string(1, word));
    end_sent_ = true;
  }

  void send_final(std::int32_t how, std::int32_t signal, const std::string& message) {
    std::string buf;
    put(buf, how);
    put(buf, signal);
    put<std::int64_t>(buf, safe_points_);
    buf += message;
    send(0, tag_final, std::move(buf));
    final_sent_ = true;
  }

  void take_end(const MPI_Status& st) {
    const std::string w = take(st);
    end_word_ = w.empty() ? word_stop : w[0];
    end_taken_ = true;
  }

  // Another rank, at the end: rank 0's word, false when it has not come by
  // the bound; a deck never taken (a stop came first) is dropped.
  bool wait_end(Clock::time_point by, bool signals) {
    Pause pause;
    while (!end_taken_) {
      if (signals) check_signal();
      MPI_Status st;
      if (!probe(0, MPI_ANY_TAG, st)) {
        if (Clock::now() > by) return false;
        pause();
      } else if (st.MPI_TAG == tag_end) {
        take_end(st);
      } else {
        take(st);
      }
    }
    return true;
  }

  int rank_ = 0, size_ = 1;
  std::int64_t safe_points_ = 0;  // the safe points this rank has passed
  Clock::time_point answer_by_ = Clock::time_point::max();  // the bound of the first exchange
  bool complete_ = true;  // every other rank will finalise too: MPI_Finalize returns
  std::list<Outgoing> sends_;
  // rank 0: which ranks have sent their final, and what it said
  std::vector<char> ended_;
  std::vector<char> acked_;  // which ranks have taken the deck
  std::vector<Final> finals_;
  bool end_sent_ = false, deck_sent_ = false;
  // another rank
  bool final_sent_ = false, end_taken_ = false;
  bool reached_ = false;  // the deck has come
  char end_word_ = word_done;
};

}  // namespace

std::unique_ptr<Ranks> start_ranks(int& argc, char**& argv) { return std::make_unique<MpiRanks>(argc, argv); }

}  // namespace lumband

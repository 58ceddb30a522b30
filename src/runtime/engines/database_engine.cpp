/*
 * Backs database units with the Jet reader: an engine passes its calls straight on to the database
 * object it owns. Registration only stores a factory with the run-time object; engines are made
 * later.
 */
#include "platform/jet/jet.h"
#include "runtime/engines/standard_engines.h"
#include "runtime/services.h"
#include "runtime/units.h"

namespace rt {
namespace {

class JetEngine : public DatabaseEngine {
 public:
  bool open(const std::string& path) override { return db_.open(path); }
  bool is_open() const override { return db_.is_open(); }
  platform::jet::RecordSet query(const std::string& sql, const std::vector<std::string>& params) override {
    return db_.query(sql, params);
  }

 private:
  platform::jet::Database db_;
};

}  // namespace

void register_database_engine(Services& runtime) {
  // Each call makes a fresh engine, so units do not share a database object.
  runtime.set_engine_factory(Kind::database, [](Unit&) { return std::make_unique<JetEngine>(); });
}

void register_standard_engines(Services& runtime) {
  register_tcp_engine(runtime);
  register_database_engine(runtime);
}

}  // namespace rt

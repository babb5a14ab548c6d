/*
 * Fills an empty data directory with demo data: user accounts with their agent records, a product
 * catalogue with generated pictures, a sale counter and two months of orders, and then prints the
 * demo logins. Run refuses when any agents document exists, then evaluates People, Catalogue,
 * Counters and Orders in that order and returns the first status that is not OK. Later steps read
 * what earlier ones leave in the Seeder: uids by person key and product ids in catalogue order.
 * Users are registered through the registerUser function and orders are built by the order
 * functions, and the run waits a bounded time for the latest confirmation mails to be delivered.
 */
#include "backend/seed/demo_seed.h"

#include <chrono>
#include <ctime>
#include <iomanip>
#include <thread>
#include <vector>

#include "backend/functions/network.h"
#include "backend/functions/orders.h"
#include "backend/functions/records.h"
#include "backend/storage/storage_service.h"
#include "backend/store/path.h"
#include "common/crypto.h"
#include "common/html.h"

namespace kelvra::seed {
namespace {

using nlohmann::json;
using store::Map;
using store::Value;

// One demo account; key links it to other people's referrer and to the orders' buyer, and its
// referral_code is the code those under it are registered with.
struct Person {
  const char* key;
  const char* email;
  const char* first_name;
  const char* surname;
  const char* type;           // "agent" or "customer"
  const char* referral_code;  // their own
  const char* referrer;       // key of the agent they joined under; "" = the top
  const char* role;           // as printed
};

// Thandi (administrator) <- Sipho <- Lerato, Pieter; Lerato <- Nomsa <- Johan: four levels.
constexpr Person kPeople[] = {
    {"admin", "admin@kelvra.local", "Thandi", "Mokoena", "agent", "A1000001", "",
     "administrator and agent at the top"},
    {"sipho", "sipho@kelvra.local", "Sipho", "Dlamini", "agent", "S1000001", "admin",
     "agent, level 1 under Thandi"},
    {"lerato", "lerato@kelvra.local", "Lerato", "Nkosi", "agent", "L1000001", "sipho",
     "agent, level 2"},
    {"pieter", "pieter@kelvra.local", "Pieter", "van Wyk", "agent", "P1000001", "sipho",
     "agent, level 2"},
    {"nomsa", "nomsa@kelvra.local", "Nomsa", "Khumalo", "agent", "N1000001", "lerato",
     "agent, level 3"},
    {"johan", "johan@kelvra.local", "Johan", "Botha", "agent", "J1000001", "nomsa",
     "agent, level 4"},
    {"customer", "customer@kelvra.local", "Ayesha", "Patel", "customer", "C1000001", "",
     "customer"},
};

// One catalogue entry; colour fills the bottle in the picture, stock becomes stockQuantity and
// commissionable becomes isCommissionable.
struct Perfume {
  const char* name;
  const char* brand;
  const char* line;  // "zevuziruz" (For Him) or "zururizez" (For Her)
  const char* size;
  const char* colour;
  int stock;
  bool commissionable;
};

constexpr Perfume kCatalogue[] = {
    {"Midnight Cedar", "Aurelio", "zevuziruz", "100ml", "#2c3e50", 40, true},
    {"Ocean Drift", "Nordlys", "zevuziruz", "100ml", "#1f6f8b", 35, true},
    {"Smoked Vetiver", "Velvet & Oak", "zevuziruz", "50ml", "#4b3b2f", 25, true},
    {"Amber Noir", "Casa Ambra", "zevuziruz", "100ml", "#8a4b08", 30, true},
    {"Citrus Bay", "Aurelio", "zevuziruz", "50ml", "#c9a227", 45, true},
    {"Leather Route", "Velvet & Oak", "zevuziruz", "100ml", "#5d4037", 20, false},
    {"Blue Summit", "Nordlys", "zevuziruz", "100ml", "#283593", 50, true},
    {"Spice Market", "Casa Ambra", "zevuziruz", "50ml", "#a0522d", 30, true},
    {"Rose Atelier", "Maison Solenne", "zururizez", "100ml", "#c2185b", 40, true},
    {"Peony Cloud", "Kiri", "zururizez", "50ml", "#e78fb3", 35, true},
    {"Vanilla Silk", "Casa Ambra", "zururizez", "100ml", "#d7b98e", 45, true},
    {"Jasmine Night", "Maison Solenne", "zururizez", "100ml", "#4a148c", 25, true},
    {"Pear Blossom", "Kiri", "zururizez", "50ml", "#9ccc65", 30, true},
    {"Iris Velvet", "Velvet & Oak", "zururizez", "100ml", "#7e57c2", 20, false},
    {"Orange Flower", "Aurelio", "zururizez", "50ml", "#fb8c00", 40, true},
    {"Musk Petal", "Nordlys", "zururizez", "100ml", "#f48fb1", 50, true},
};

// Every product has the same price, stored as kPriceCents / 100, so 12000 becomes 120 whole units.
constexpr int64_t kPriceCents = 12000;

// The same orders fall in last month and in this month: everyone but Pieter orders at least
// three products, so the network earns at every level.
struct DemoOrder {
  const char* buyer;
  std::vector<std::pair<int, int64_t>> lines;  // catalogue index, quantity
};
// Kept as a function-local static; Orders walks it once per month, and each entry's index decides
// its delivery type, its time within the month and whether it gets a mail.
const std::vector<DemoOrder>& MonthOfOrders() {
  static const std::vector<DemoOrder> orders = {
      {"sipho", {{0, 2}, {8, 1}}},      {"lerato", {{9, 3}}}, {"nomsa", {{1, 2}, {10, 2}}},
      {"johan", {{2, 1}, {11, 1}}},     {"pieter", {{5, 1}}}, {"admin", {{3, 1}, {12, 2}}},
      {"customer", {{13, 1}, {14, 1}}}, {"johan", {{6, 1}}},
  };
  return orders;
}

// A perfume bottle with the perfume's name: the product picture.
std::string BottleSvg(const Perfume& p) {
  // Name and brand are escaped because they become SVG text, where an ampersand would otherwise
  // break the markup; colour and size are inserted as they are.
  const std::string name = EscapeHtml(p.name);
  const std::string brand = EscapeHtml(p.brand);
  return std::string(
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="400" viewBox="0 0 300 400">)") +
         R"(<rect width="300" height="400" fill="#f6f3ee"/>)" +
         R"(<rect x="125" y="40" width="50" height="45" rx="6" fill="#b8a07e"/>)" +
         R"(<rect x="138" y="80" width="24" height="22" fill="#cfc4b4"/>)" +
         "<rect x=\"70\" y=\"100\" width=\"160\" height=\"230\" rx=\"28\" fill=\"" + p.colour +
         "\" opacity=\"0.92\"/>" +
         R"(<rect x="95" y="180" width="110" height="80" rx="6" fill="#ffffff" opacity="0.9"/>)" +
         "<text x=\"150\" y=\"215\" text-anchor=\"middle\" font-family=\"serif\" font-size=\"15\" "
         "fill=\"#222\">" +
         name + "</text>" +
         "<text x=\"150\" y=\"238\" text-anchor=\"middle\" font-family=\"sans-serif\" "
         "font-size=\"11\" fill=\"#555\">" +
         brand + "</text>" +
         "<text x=\"150\" y=\"372\" text-anchor=\"middle\" font-family=\"sans-serif\" "
         "font-size=\"13\" fill=\"#777\">" +
         p.size + "</text></svg>";
}

// `fraction` of the way through the local calendar month that starts `months_back` months
// before the current one, never later than now.
store::Timestamp InMonth(int months_back, double fraction) {
  const std::time_t now = std::time(nullptr);
  std::tm start{};
  localtime_r(&now, &start);
  // Moves to midnight on the first of the month; tm_isdst = -1 lets mktime choose daylight saving
  // for the shifted date.
  start.tm_mday = 1;
  start.tm_hour = start.tm_min = start.tm_sec = 0;
  start.tm_isdst = -1;
  // tm_mon may become negative here or 12 below; mktime normalises both, so one month back from
  // January gives December of the year before.
  start.tm_mon -= months_back;
  std::tm end = start;
  end.tm_mon += 1;
  const std::time_t from = std::mktime(&start);
  // The current month ends at now instead of at its real end, so no fraction yields a future time;
  // for earlier months the end is the next month's first midnight.
  const std::time_t to = std::min(std::mktime(&end), now);
  // Example: a 30-day month spans 2592000 seconds, and fraction 0.5 gives 1296000 seconds, 15 days
  // after its first midnight; nanoseconds are always zero.
  return store::Timestamp{from + static_cast<int64_t>((to - from) * fraction), 0};
}

class Seeder {
 public:
  Seeder(backend::BackendApp& app, std::ostream& out, const DemoSettings& settings)
      : app_(app), store_(app.store()), out_(out), settings_(settings) {}

  Status Run() {
    store::Query any;
    any.collection_id = "agents";
    // One agents document is enough to refuse, so the query stops at the first.
    any.limit = 1;
    auto agents = store_.RunQuery(any);
    if (!agents.ok()) return agents.status();
    if (!agents->empty()) {
      return Status(StatusCode::kFailedPrecondition, "the data directory already has agents");
    }
    // The braced list evaluates all four steps left to right before any status is looked at; the
    // loop then returns the first failure.
    for (Status s : {People(), Catalogue(), Counters(), Orders()}) {
      if (!s.ok()) return s;
    }
    WaitForMail();
    out_ << "Demo accounts (password for all: " << settings_.password << "):\n";
    for (const Person& p : kPeople) {
      out_ << "  " << std::left << std::setw(24) << p.email << p.role << "\n";
    }
    return Status::Ok();
  }

 private:
  Status People() {
    // Default network settings supply the referrer code used for agents at the top.
    const functions::NetworkSettings network;
    for (const Person& p : kPeople) {
      // Every account is created with its email verified and the one configured password; the uid
      // is kept by person key for the referrer codes, the admin flag and the orders.
      auto user = app_.auth().CreateUser(p.email, settings_.password, /*email_verified=*/true);
      if (!user.ok()) return user.status();
      uids_[p.key] = user->uid;
      json record = {{"uid", user->uid},         {"firstName", p.first_name},
                     {"surname", p.surname},     {"email", p.email},
                     {"mobileNo", "0821234567"}, {"streetAddress", "12 Jacaranda Street"},
                     {"suburb", "Melville"},     {"city", "Johannesburg"},
                     {"province", "Gauteng"},    {"postalCode", "2092"},
                     {"agentType", p.type},      {"referralCode", p.referral_code}};
      // Only agents get refererCode: an agent with a referrer gets that person's code, one at the
      // top gets the network's root code.
      if (std::string(p.type) == "agent") {
        record["refererCode"] = *p.referrer ? CodeOf(p.referrer) : network.root_referrer_code;
      }
      // registerUser is called as the new user, with the record as its argument; an error answer
      // becomes Internal naming the account's email.
      functions::CallContext caller{auth::Identity{user->uid, p.email, true}};
      auto answer = app_.functions().Call("registerUser", caller, record);
      if (const auto* error = std::get_if<functions::CallError>(&answer)) {
        return Status::Internal("registering " + std::string(p.email) + ": " + error->message);
      }
    }
    // Admin rights are granted after every registration, by a masked write of isAdmin alone, so
    // the rest of the stored record is left as it is.
    store::Write admin;
    admin.path = "agents/" + uids_["admin"];
    admin.fields["isAdmin"] = Value::Bool(true);
    admin.update_mask = std::vector<store::FieldPath>{*store::FieldPath::Parse("isAdmin")};
    return store_.Commit({admin}).status();
  }

  // Linear search over kPeople; an unknown key yields an empty code.
  static std::string CodeOf(const std::string& key) {
    for (const Person& p : kPeople) {
      if (key == p.key) return p.referral_code;
    }
    return "";
  }

  // The products, their pictures, and the same documents for capturing sales by hand.
  Status Catalogue() {
    std::vector<store::Write> writes;
    for (const Perfume& p : kCatalogue) {
      // Each product gets a random 20-character id; product_ids_ keeps them in catalogue order so
      // the demo orders can name products by index.
      const std::string id = RandomId(20);
      product_ids_.push_back(id);
      const std::string image = "images/" + id + ".svg";
      // The picture is stored first because its token is part of the download URL saved in
      // imageSrc; a failed upload returns before anything is committed.
      auto token = app_.storage().Put(image, BottleSvg(p), "image/svg+xml");
      if (!token.ok()) return token.status();
      Map product = {
          {"productName", Value::String(p.name)},
          {"stockQuantity", Value::Integer(p.stock)},
          {"price", Value::Integer(kPriceCents / 100)},
          {"imageSrc", Value::String(app_.storage().DownloadUrl(app_.base_url(), image, *token))},
          {"productID", Value::String(id)},
          {"size", Value::String(p.size)},
          {"productType", Value::String(p.line)},
          {"brandName", Value::String(p.brand)},
          {"isCommissionable", Value::Bool(p.commissionable)},
          {"isActive", Value::Bool(true)}};
      // Each product is written twice with the same fields and id: once in allProducts and once
      // under the her or him sales catalogue, chosen by its line.
      const bool for_her = std::string(p.line) == "zururizez";
      for (const std::string& path :
           {"allProducts/" + id, std::string(for_her ? "salesCatalogue/her/herProducts/"
                                                     : "salesCatalogue/him/himProducts/") +
                                     id}) {
        store::Write w;
        w.path = path;
        w.fields = product;
        writes.push_back(std::move(w));
      }
    }
    // All catalogue documents go in one commit once every picture is stored.
    return store_.Commit(writes).status();
  }

  Status Counters() {
    store::Write sales;
    // The sale counter starts at 1 under the configured counter id.
    sales.path = "saleNumbers/" + settings_.sale_counter_id;
    sales.fields["saleNumber"] = Value::Integer(1);
    return store_.Commit({sales}).status();
  }

  // Orders as the payment confirmation makes them, so the commissions follow the same rules.
  Status Orders() {
    const functions::OrderSettings settings;
    const auto& month = MonthOfOrders();
    // Last month first, then the current month, each getting the same list of orders.
    for (int months_back : {1, 0}) {
      for (size_t i = 0; i < month.size(); ++i) {
        const DemoOrder& order = month[i];
        auto buyer = store_.Get("agents/" + uids_[order.buyer]);
        if (!buyer.ok()) return buyer.status();
        std::vector<std::pair<std::string, int64_t>> wanted;
        for (const auto& [index, quantity] : order.lines) {
          // Catalogue indices become the stored product ids as (id, quantity) pairs for pricing.
          wanted.emplace_back(product_ids_[index], quantity);
        }
        auto lines = functions::PriceLines(store_, **buyer, wanted);
        if (!lines.ok()) return lines.status();
        const functions::OrderTotals totals =
            functions::Totals(*lines, settings.delivery_fee_cents);
        // Delivery alternates by index: even indices go to a pickup point, odd ones to the buyer's
        // street address.
        const bool to_point = i % 2 == 0;
        Map extra = {{"deliveryType", Value::String(to_point ? "W2P" : "W2D")},
                     {"buyerType", Value::String(functions::TextField(**buyer, "agentType"))},
                     {"courier", Value::FromMap({{"state", Value::String("BOOKED")}})}};
        if (to_point) {
          extra["pargoSelectedPoint"] =
              Value::FromMap({{"storeName", Value::String("Pargo Rosebank Mall")},
                              {"pargoPointCode", Value::String("pup0001")}});
        } else {
          extra["address"] =
              Value::FromMap({{"streetAddress", Value::String("12 Jacaranda Street")},
                              {"suburb", Value::String("Melville")},
                              {"city", Value::String("Johannesburg")},
                              {"province", Value::String("Gauteng")},
                              {"postalCode", Value::String("2092")}});
        }
        // Each order sits at the centre of an equal slot of the month: with 8 orders, index 0
        // falls at 0.0625 of the span and index 7 at 0.9375.
        const double fraction = (static_cast<double>(i) + 0.5) / static_cast<double>(month.size());
        auto draft = functions::DraftOrder(store_, **buyer, *lines, totals, std::move(extra),
                                           InMonth(months_back, fraction), settings);
        if (!draft.ok()) return draft.status();
        // The latest orders also have their confirmation mails.
        if (months_back == 0 && i + 3 >= month.size()) {
          const functions::OrderMail mail = functions::MakeOrderMail(
              **buyer, draft->number, *lines, totals, to_point ? "W2P" : "W2D");
          store::Write w = functions::MailWrite(mail.to, mail.subject, mail.html, draft->number);
          // The path is kept for WaitForMail, and the mail joins the order's own writes.
          mails_.push_back(w.path);
          draft->writes.push_back(std::move(w));
        }
        // Each order, with its mail if it has one, is committed as one batch before the next order
        // is built.
        auto committed = store_.Commit(draft->writes);
        if (!committed.ok()) return committed.status();
      }
    }
    return Status::Ok();
  }

  // The mail sender delivers in the background; let it finish before the process ends.
  void WaitForMail() {
    // One deadline covers all mails, not one each; once it has passed, any remaining mail is not
    // waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (const std::string& path : mails_) {
      while (std::chrono::steady_clock::now() < deadline) {
        auto mail = store_.Get(path);
        // A mail counts as delivered once its delivery map has endTime; a read error or a missing
        // document just means polling again after 20 ms.
        if (mail.ok() && *mail && (*mail)->fields.count("delivery") &&
            (*mail)->fields.at("delivery").as_map().count("endTime")) {
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }

  backend::BackendApp& app_;
  store::Store& store_;
  std::ostream& out_;
  const DemoSettings& settings_;
  // Filled by People and read by Catalogue's successors through the person keys in kPeople and the
  // orders.
  std::map<std::string, std::string> uids_;  // person key -> uid
  std::vector<std::string> product_ids_;     // in catalogue order
  // Paths of the mails written by Orders, in the order they were committed.
  std::vector<std::string> mails_;
};

}  // namespace

Status SeedDemo(backend::BackendApp& app, std::ostream& out, const DemoSettings& settings) {
  // The Seeder holds references to app, out and settings and lives only for this call.
  return Seeder(app, out, settings).Run();
}

}  // namespace kelvra::seed

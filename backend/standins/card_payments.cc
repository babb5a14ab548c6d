/*
 * Plays the card-payment provider for a local backend. OpenCheckout writes a new checkout document
 * in state open. The widget route reads that document back and splices its id, amount, currency
 * and any problem into a script that draws and checks a card form in the browser. The form posts
 * the card to the payment route, where Pay repeats the checks of CardProblem and records paid,
 * declined or expired on the checkout. That write is conditioned on the update time Pay read, and
 * every answer carries a result object with a code and a description.
 */
#include "backend/standins/card_payments.h"

#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>

#include "backend/store/path.h"
#include "common/crypto.h"

namespace kelvra::standins {
namespace {

using nlohmann::json;
using store::Value;

// IsCheckoutId insists on exactly this length, so an id taken from a query or a path must have the
// shape RandomId produces.
constexpr size_t kCheckoutIdLength = 32;

// The widget. `__CHECKOUT__` is replaced by the checkout as JSON: {id, amount, currency,
// problem}, where a non-empty problem is shown instead of the form.
constexpr char kWidgetScript[] = R"JS((function () {
  'use strict';
  var checkout = __CHECKOUT__;
  var script = document.currentScript;
  var host = script && script.src ? new URL(script.src).origin : '';
  var options = window.wpwlOptions || {};
  var BRANDS = {
    VISA: { label: 'Visa', pattern: /^4/, lengths: [13, 16, 19], cvv: 3 },
    MASTER: { label: 'Mastercard', pattern: /^(5[1-5]|2(22[1-9]|2[3-9]\d|[3-6]\d\d|7[01]\d|720))/, lengths: [16], cvv: 3 },
    AMEX: { label: 'American Express', pattern: /^3[47]/, lengths: [15], cvv: 4 }
  };
  var MESSAGES = {
    cardNumber: 'Invalid card number or brand',
    expiry: 'Invalid expiry date',
    cardHolder: 'Invalid card holder',
    cvv: 'Invalid CVV'
  };

  function addStyle() {
    if (document.getElementById('wpwl-style')) return;
    var style = document.createElement('style');
    style.id = 'wpwl-style';
    style.textContent =
      '.wpwl-container{font:15px/1.4 sans-serif;color:#222;margin:8px 0;border-radius:8px;padding:16px;background:#fff}' +
      '.wpwl-style-card{border-radius:12px;background:linear-gradient(135deg,#f7f7fb,#e7e4f3);box-shadow:0 2px 8px rgba(0,0,0,.2)}' +
      '.wpwl-group{margin-bottom:10px}' +
      '.wpwl-label{display:block;font-size:13px;margin-bottom:3px}' +
      '.wpwl-control{box-sizing:border-box;width:100%;padding:8px;font-size:15px;border:1px solid #bbb;border-radius:4px;background:#fff;color:#222}' +
      '.wpwl-has-error .wpwl-control{border-color:#c0392b}' +
      '.wpwl-hint{color:#c0392b;font-size:13px;margin-top:2px}' +
      '.wpwl-button-pay{width:100%;padding:10px;font-size:16px;border:0;border-radius:4px;background:#3f51b5;color:#fff}' +
      '.wpwl-button-pay[disabled]{opacity:.6}' +
      '.wpwl-amount{font-weight:bold;margin-bottom:10px}' +
      '.wpwl-message{color:#c0392b;margin-top:8px}';
    document.head.appendChild(style);
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text) node.textContent = text;
    return node;
  }

  function digits(text) { return String(text).replace(/[\s-]/g, ''); }

  function luhn(number) {
    var sum = 0;
    for (var i = 0; i < number.length; i++) {
      var d = number.charCodeAt(number.length - 1 - i) - 48;
      if (i % 2 === 1) { d *= 2; if (d > 9) d -= 9; }
      sum += d;
    }
    return sum % 10 === 0;
  }

  function brandOf(number, accepted) {
    for (var i = 0; i < accepted.length; i++) {
      if (BRANDS[accepted[i]].pattern.test(number)) return accepted[i];
    }
    return '';
  }

  // {month, year} of "MM / YY", "MM/YYYY" and the like, or null.
  function parseExpiry(text) {
    var m = /^\s*(\d{1,2})\s*\/\s*(\d{2}|\d{4})\s*$/.exec(text);
    if (!m) return null;
    var year = Number(m[2]);
    return { month: Number(m[1]), year: year < 100 ? 2000 + year : year };
  }

  function problems(card, accepted) {
    var found = {};
    var brand = BRANDS[card.brand];
    if (!/^\d+$/.test(card.number) || !brand || accepted.indexOf(card.brand) < 0 ||
        !brand.pattern.test(card.number) || brand.lengths.indexOf(card.number.length) < 0 ||
        !luhn(card.number)) {
      found.cardNumber = MESSAGES.cardNumber;
    }
    var now = new Date();
    if (!card.expiryMonth || card.expiryMonth < 1 || card.expiryMonth > 12 ||
        card.expiryYear * 12 + card.expiryMonth < now.getFullYear() * 12 + now.getMonth() + 1) {
      found.expiry = MESSAGES.expiry;
    }
    if (!card.holder.trim()) found.cardHolder = MESSAGES.cardHolder;
    if (!/^\d+$/.test(card.cvv) || (brand && card.cvv.length !== brand.cvv) ||
        (!brand && card.cvv.length !== 3)) {
      found.cvv = MESSAGES.cvv;
    }
    return found;
  }

  function field(container, name, label, attributes) {
    var group = el('div', 'wpwl-group wpwl-group-' + name);
    var input = el('input', 'wpwl-control wpwl-control-' + name);
    for (var key in attributes) input.setAttribute(key, attributes[key]);
    var caption = el('label', 'wpwl-label wpwl-label-' + name, label);
    var id = 'wpwl-' + name + '-' + Math.random().toString(36).slice(2);
    input.id = id;
    caption.htmlFor = id;
    var hint = el('div', 'wpwl-hint wpwl-hint-' + name + 'Error');
    hint.hidden = true;
    group.appendChild(caption);
    group.appendChild(input);
    group.appendChild(hint);
    container.appendChild(group);
    return { group: group, input: input, hint: hint };
  }

  function showProblems(fields, found) {
    for (var name in fields) {
      var f = fields[name];
      var message = found[name] || '';
      f.hint.textContent = message;
      f.hint.hidden = !message;
      f.group.classList.toggle('wpwl-has-error', !!message);
    }
  }

  function applyStyles(form) {
    var styles = options.iFrameStyles || {};
    for (var className in styles) {
      var nodes = form.getElementsByClassName(className);
      for (var i = 0; i < nodes.length; i++) Object.assign(nodes[i].style, styles[className]);
    }
  }

  function returnAddress(form) {
    var action = form.action || window.location.href;
    return action + (action.indexOf('?') < 0 ? '?' : '&') + 'id=' + encodeURIComponent(checkout.id);
  }

  function draw(form) {
    form.setAttribute('data-wpwl-drawn', 'true');
    form.noValidate = true;
    var style = options.style === 'plain' ? 'plain' : 'card';
    var container = el('div', 'wpwl-container wpwl-container-card wpwl-style-' + style);
    form.appendChild(container);
    if (checkout.problem) {
      container.appendChild(el('div', 'wpwl-message', checkout.problem));
      return;
    }
    var accepted = (form.getAttribute('data-brands') || 'VISA MASTER AMEX').split(/\s+/)
      .filter(function (b) { return BRANDS[b]; });
    container.appendChild(el('div', 'wpwl-amount',
      'Amount: ' + checkout.currency + ' ' + checkout.amount.toFixed(2)));

    var brandGroup = el('div', 'wpwl-group wpwl-group-brand');
    brandGroup.appendChild(el('label', 'wpwl-label wpwl-label-brand', 'Brand'));
    var brand = el('select', 'wpwl-control wpwl-control-brand');
    brand.name = 'paymentBrand';
    accepted.forEach(function (b) {
      var option = el('option', '', BRANDS[b].label);
      option.value = b;
      brand.appendChild(option);
    });
    brandGroup.appendChild(brand);
    container.appendChild(brandGroup);

    var fields = {
      cardNumber: field(container, 'cardNumber', 'Card Number',
        { name: 'card.number', inputmode: 'numeric', autocomplete: 'cc-number', placeholder: 'Card Number' }),
      expiry: field(container, 'expiry', 'Expiry Date',
        { name: 'card.expiry', autocomplete: 'cc-exp', placeholder: 'MM / YY' }),
      cardHolder: field(container, 'cardHolder', 'Card holder',
        { name: 'card.holder', autocomplete: 'cc-name', placeholder: 'Card holder' }),
      cvv: field(container, 'cvv', 'CVV',
        { name: 'card.cvv', inputmode: 'numeric', autocomplete: 'cc-csc', placeholder: 'CVV' })
    };
    fields.cardNumber.input.addEventListener('input', function () {
      var guessed = brandOf(digits(fields.cardNumber.input.value), accepted);
      if (guessed) brand.value = guessed;
    });

    var submitGroup = el('div', 'wpwl-group wpwl-group-submit');
    var button = el('button', 'wpwl-button wpwl-button-pay', 'Pay now');
    button.type = 'submit';
    submitGroup.appendChild(button);
    container.appendChild(submitGroup);
    var message = el('div', 'wpwl-message');
    message.setAttribute('role', 'alert');
    message.hidden = true;
    container.appendChild(message);

    form.addEventListener('submit', function (event) {
      event.preventDefault();
      if (button.disabled) return;
      var expiry = parseExpiry(fields.expiry.input.value) || { month: 0, year: 0 };
      var card = {
        brand: brand.value,
        number: digits(fields.cardNumber.input.value),
        expiryMonth: expiry.month,
        expiryYear: expiry.year,
        holder: fields.cardHolder.input.value,
        cvv: fields.cvv.input.value.trim()
      };
      var found = problems(card, accepted);
      showProblems(fields, found);
      message.hidden = true;
      if (Object.keys(found).length) return;
      button.disabled = true;
      button.textContent = 'Processing...';
      fetch(host + '/v1/checkouts/' + encodeURIComponent(checkout.id) + '/payment', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(card)
      }).then(function (response) {
        return response.json().then(function (answer) {
          if (response.ok) {
            window.location.href = returnAddress(form);
            return;
          }
          throw new Error(answer && answer.result ? answer.result.description : 'payment refused');
        });
      }).catch(function (error) {
        button.disabled = false;
        button.textContent = 'Pay now';
        message.textContent = 'The payment could not be processed: ' + error.message;
        message.hidden = false;
      });
    });
    applyStyles(form);
    if (typeof options.onReady === 'function') options.onReady();
  }

  function drawAll() {
    var forms = document.querySelectorAll('form.paymentWidgets:not([data-wpwl-drawn])');
    for (var i = 0; i < forms.length; i++) draw(forms[i]);
    return forms.length > 0;
  }

  addStyle();
  if (!drawAll()) {
    // The page may add its form after loading the script.
    var observer = new MutationObserver(function () { if (drawAll()) observer.disconnect(); });
    observer.observe(document.documentElement, { childList: true, subtree: true });
  }
})();
)JS";

// Every answer, success or failure, has the shape {result:{code, description}}; the widget shows
// the description when the response is not ok.
void SendResult(httplib::Response& res, int status, const char* code, const std::string& text) {
  res.status = status;
  res.set_content(json{{"result", {{"code", code}, {"description", text}}}}.dump(),
                  "application/json");
}

// Doubles every second digit from the right and subtracts 9 from results above 9. For 79927398713
// the doubled digits 1,8,3,2,9 give 2+7+6+4+9=28, the others give 42, and 70 passes. The caller
// must pass digits only, which CardProblem checks first.
bool Luhn(std::string_view number) {
  int sum = 0;
  for (size_t i = 0; i < number.size(); ++i) {
    int d = number[number.size() - 1 - i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 == 0;
}

// Empty text is rejected, so a missing number or CVV fails here.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Expects n to be all digits with at least 12 characters, as CardProblem checks first, so n[0] and
// the stoi prefixes are always defined. Mastercard accepts 16 digits starting 51–55 or 2221–2720:
// a number beginning 2230 gives two=22, outside the first range, and four=2230, inside the second,
// so it matches. Any brand other than the three names matches nothing.
bool MatchesBrand(const std::string& brand, std::string_view n) {
  const auto prefix = [&n](size_t length) { return std::stoi(std::string(n.substr(0, length))); };
  if (brand == "VISA") return n[0] == '4' && (n.size() == 13 || n.size() == 16 || n.size() == 19);
  if (brand == "MASTER") {
    if (n.size() != 16) return false;
    const int two = prefix(2);
    const int four = prefix(4);
    return (two >= 51 && two <= 55) || (four >= 2221 && four <= 2720);
  }
  if (brand == "AMEX") return n.size() == 15 && (prefix(2) == 34 || prefix(2) == 37);
  return false;
}

}  // namespace

// Checks number, expiry, CVV and holder in that order and returns only the first failure's
// message, with the same wording the widget shows. The length bound of 12 to 19 runs before
// MatchesBrand so it can index and parse the prefix.
std::string CardProblem(const Card& card, int64_t now_seconds) {
  if (!AllDigits(card.number) || card.number.size() < 12 || card.number.size() > 19 ||
      !MatchesBrand(card.brand, card.number) || !Luhn(card.number)) {
    return "Invalid card number or brand";
  }
  // The month is taken in local time, and tm_mon counts from 0, hence the +1.
  const std::time_t now = static_cast<std::time_t>(now_seconds);
  std::tm local{};
  localtime_r(&now, &local);
  const int this_month = (local.tm_year + 1900) * 12 + local.tm_mon + 1;
  // Counting months as year*12+month lets one comparison cover year and month, and a card stays
  // valid through its expiry month. In year Y month 3, this_month is Y*12+3: a card 2/Y gives one
  // less and is refused, while 3/Y is equal and passes.
  if (card.expiry_month < 1 || card.expiry_month > 12 ||
      card.expiry_year * 12 + card.expiry_month < this_month) {
    return "Invalid expiry date";
  }
  // AMEX needs 4 digits and every other accepted brand needs 3; the brand is already known to be
  // valid here.
  if (!AllDigits(card.cvv) || card.cvv.size() != (card.brand == "AMEX" ? 4u : 3u)) {
    return "Invalid CVV";
  }
  // A holder made only of spaces and tabs counts as unnamed.
  if (card.holder.find_first_not_of(" \t") == std::string::npos) return "Invalid card holder";
  return "";
}

// Only letters and digits pass, so an id that passes cannot add path separators to the document
// path or quotes to the JSON spliced into the script.
bool IsCheckoutId(std::string_view id) {
  if (id.size() != kCheckoutIdLength) return false;
  for (char c : id) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

CardPayments::CardPayments(store::Store& store, CardPaymentSettings settings)
    : store_(store), settings_(std::move(settings)) {}

Result<std::string> CardPayments::OpenCheckout(const std::string& uid, int64_t amount_cents,
                                               const std::string& currency,
                                               const std::string& payment_type,
                                               const std::string& mode) {
  // Zero and negative amounts are refused before anything is written.
  if (amount_cents <= 0) return Status::InvalidArgument("the amount must be above zero");
  const std::string id = RandomId(kCheckoutIdLength);
  store::Write w;
  w.path = std::string(kCheckoutCollection) + "/" + id;
  // The amount is stored in currency units as a double, e.g. 12345 cents becomes 123.45, which the
  // widget prints with two decimals.
  w.fields = {{"uid", Value::String(uid)},
              {"amount", Value::Double(static_cast<double>(amount_cents) / 100.0)},
              {"currency", Value::String(currency)},
              {"paymentType", Value::String(payment_type)},
              {"mode", Value::String(mode)},
              {"state", Value::String("open")}};
  // created is stamped by the store's server time; Pay adds the lifetime to it to decide expiry.
  w.transforms.push_back(
      {*store::FieldPath::Parse("created"), store::FieldTransform::Kind::kServerTime, Value()});
  // The write requires that no document exist at the path, so a repeated random id makes the
  // commit fail instead of overwriting another checkout.
  w.precondition.kind = store::Precondition::Kind::kExists;
  w.precondition.exists = false;
  auto committed = store_.Commit({w});
  if (!committed.ok()) return committed.status();
  return id;
}

void CardPayments::RegisterRoutes(httplib::Server& server) {
  server.Get("/v1/paymentWidgets.js", [this](const httplib::Request& req, httplib::Response& res) {
    ServeWidget(req, res);
  });
  // The capture group becomes the checkout id given to Pay, which validates it before any store
  // access.
  server.Post(R"(/v1/checkouts/([^/]+)/payment)",
              [this](const httplib::Request& req, httplib::Response& res) {
                Pay(req.matches[1], req, res);
              });
}

void CardPayments::ServeWidget(const httplib::Request& req, httplib::Response& res) {
  // A request without checkoutId yields an empty string, which fails IsCheckoutId and leads to the
  // invalid-session message.
  const std::string id = req.get_param_value("checkoutId");
  json checkout = {{"id", ""}, {"amount", 0}, {"currency", ""}, {"problem", ""}};
  std::optional<store::Document> doc;
  if (IsCheckoutId(id)) {
    auto read = store_.Get(std::string(kCheckoutCollection) + "/" + id);
    if (read.ok()) doc = std::move(*read);
  }
  // A malformed id, a failed read or an absent document all leave doc empty, so the script shows a
  // message instead of a form.
  if (!doc) {
    checkout["problem"] = "This payment session is not valid. Please go back and try again.";
  } else {
    const auto& f = doc->fields;
    checkout["id"] = id;
    checkout["amount"] = f.at("amount").as_double();
    checkout["currency"] = f.at("currency").as_string();
    // Any state other than open hides the form.
    if (f.at("state").as_string() != "open") {
      checkout["problem"] = "This payment has already been processed.";
    }
  }
  std::string script = kWidgetScript;
  const std::string marker = "__CHECKOUT__";
  // The marker occurs once in the script, and dump() produces a JSON literal the script assigns
  // directly to its checkout variable.
  script.replace(script.find(marker), marker.size(), checkout.dump());
  // The script's content depends on the checkout, so it must not be cached and reused for another
  // one.
  res.set_header("Cache-Control", "no-store");
  res.set_content(script, "text/javascript; charset=utf-8");
}

void CardPayments::Pay(const std::string& id, const httplib::Request& req, httplib::Response& res) {
  if (!IsCheckoutId(id)) return SendResult(res, 404, "200.300.404", "Unknown checkout");
  // Parsing without exceptions yields a discarded value on bad JSON, which is not an object and so
  // gets 400.
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object()) return SendResult(res, 400, "200.300.404", "The card is missing");
  // A field that is missing or has the wrong type becomes an empty string, or 0 below. It then
  // fails CardProblem instead of throwing.
  const auto text = [&body](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const auto number = [&body](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<int>() : 0;
  };
  Card card{text("brand"),        text("number"), number("expiryMonth"),
            number("expiryYear"), text("cvv"),    text("holder")};
  // The same instant is used for the card's expiry and for the checkout's lifetime.
  const int64_t now = std::time(nullptr);
  // The card is checked before the store is read, so a rejected card never touches the checkout.
  if (std::string problem = CardProblem(card, now); !problem.empty()) {
    return SendResult(res, 400, "100.100.101", problem);
  }

  const std::string path = std::string(kCheckoutCollection) + "/" + id;
  auto read = store_.Get(path);
  // A failed read is answered 503 so the client may retry, while an absent document is 404.
  if (!read.ok()) return SendResult(res, 503, "900.100.300", "Try again later");
  if (!*read) return SendResult(res, 404, "200.300.404", "Unknown checkout");
  const store::Document& checkout = **read;
  // Only an open checkout can be paid; every later state is answered 409 without writing.
  if (checkout.fields.at("state").as_string() != "open") {
    return SendResult(res, 409, "200.300.404", "This payment has already been processed");
  }

  std::string state = "paid";
  std::string code = "000.100.110";
  std::string description = "Request successfully processed";
  // Expiry is judged against created plus the lifetime. Created at t with a lifetime of 1800 s, a
  // payment at t+1800 is still accepted, while one at t+1801 is recorded as expired. Expiry is
  // decided before the declining card is compared.
  if (checkout.fields.at("created").as_timestamp().seconds + settings_.checkout_lifetime_seconds <
      now) {
    state = "expired";
    code = "200.300.101";
    description = "The payment session has expired";
  } else if (card.number == settings_.declining_card) {
    state = "declined";
    code = "800.100.151";
    description = "Transaction declined by the card issuer";
  }
  store::Write w;
  w.path = path;
  // The number has at least 12 digits at this point, so taking the last four is in range; no other
  // card detail is written.
  w.fields = {{"state", Value::String(state)},
              {"resultCode", Value::String(code)},
              {"resultDescription", Value::String(description)},
              {"cardBrand", Value::String(card.brand)},
              {"cardLast4", Value::String(card.number.substr(card.number.size() - 4))}};
  // The mask lists just the written field names, so the rest of the checkout such as uid, amount
  // and created is kept.
  std::vector<store::FieldPath> mask;
  for (const auto& [name, value] : w.fields) mask.push_back(store::FieldPath{{name}});
  w.update_mask = std::move(mask);
  w.transforms.push_back(
      {*store::FieldPath::Parse("paidAt"), store::FieldTransform::Kind::kServerTime, Value()});
  // Only one payment of a checkout can win.
  w.precondition.kind = store::Precondition::Kind::kUpdateTime;
  // If another payment committed after this read, the update time no longer matches and the commit
  // fails. Any failed commit is answered as already processed.
  w.precondition.update_time = checkout.update_time;
  auto committed = store_.Commit({w});
  if (!committed.ok()) {
    return SendResult(res, 409, "200.300.404", "This payment has already been processed");
  }
  // An expired outcome is still recorded but answered 409, so the widget shows the message instead
  // of leaving the page. Paid and declined both get 200, which makes the widget redirect to the
  // form's action.
  if (state == "expired") return SendResult(res, 409, code.c_str(), description);
  SendResult(res, 200, code.c_str(), description);
}

}  // namespace kelvra::standins

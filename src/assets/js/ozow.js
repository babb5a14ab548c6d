/*
 * Bank-payment frame. createPaymentFrame(elementId, pageUrl, postData) shows the payment page
 * in a frame inside the element, with the values to post and ViewName=JsInjection as query
 * parameters, then follows the page's messages: a redirect moves this window to the address
 * the page names, a resize sets the frame's height. Messages from any other origin are ignored.
 * A classic script, loaded by the screen that needs it.
 */
function createPaymentFrame(elementId, pageUrl, postData) {
  var container = elementId ? document.getElementById(elementId) : null;
  if (!container || !pageUrl) {
    window.alert('Payment could not be completed, please contact the site administrator');
    return;
  }
  var address = new URL(pageUrl);
  var values = postData || {};
  Object.keys(values).forEach(function (key) {
    address.searchParams.set(key, values[key]);
  });
  address.searchParams.set('ViewName', 'JsInjection');

  var frame = document.createElement('iframe');
  frame.id = 'paymentFrame';
  frame.src = address.href;
  frame.style.width = '100%';
  frame.style.border = '0';
  container.innerHTML = '';
  container.appendChild(frame);

  window.addEventListener('message', function (event) {
    if (event.origin !== address.origin || !event.data || typeof event.data !== 'object') {
      return;
    }
    if (event.data.event === 'ozowResize' && Number(event.data.height) > 0) {
      frame.style.height = Number(event.data.height) + 'px';
    } else if (event.data.event === 'ozowCancelled' || event.data.event === 'ozowRedirect') {
      if (typeof event.data.url === 'string') window.location.href = event.data.url;
    }
  });
}

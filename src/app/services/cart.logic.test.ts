import { ShoppingCart } from '../classes/shopping-cart';
import { deliveryMethodText, outcomesOf } from '../pages/payment-success/payment-success.logic';
import { calculateTotal } from '../pages/my-orders/my-orders.logic';
import { formatRand } from '../shared/money';
import { cartAmounts, cartExpired, linePrice, timeMs } from './cart.logic';

const line = (quantity: number, price: number) =>
  new ShoppingCart('P', quantity, price, '', `p${price}`, 'B', true);

describe('cart amounts', () => {
  it('splits the VAT out of the prices without rounding', () => {
    const amounts = cartAmounts([line(2, 240), line(1, 120)]);
    expect(amounts.total).toBe(600);
    expect(amounts.subTotal).toBeCloseTo(521.7391, 4);
    expect(amounts.vat).toBeCloseTo(78.2609, 4);
    expect([formatRand(amounts.subTotal, true), formatRand(amounts.vat, true)]).toEqual([
      'R 521.74',
      'R 78.26',
    ]);
  });

  it('prices a line for the buyer', () => {
    expect(linePrice(120, 'agent')).toBe(120);
    expect(linePrice(120, 'customer')).toBe(240);
    expect(linePrice(120, undefined)).toBe(240);
  });
});

describe('cart expiry', () => {
  const hour = 3_600_000;
  const now = Date.parse('2026-12-15T12:00:00Z');
  it.each([
    [22 * hour + 59 * 60_000, 'idle', false],
    [23 * hour, 'idle', true],
    [30 * hour, 'paymentProcessing', false],
    [0, 'idle', false],
  ])('a cart %d ms old with status %s expired: %s', (age, status, expired) => {
    expect(cartExpired(now - age, status, now)).toBe(expired);
  });

  it('reads every form a stored time takes', () => {
    const ms = Date.parse('2026-12-15T10:00:00.500Z');
    expect(timeMs({ seconds: ms / 1000 - 0.5, nanoseconds: 500_000_000 })).toBe(ms);
    expect(timeMs('2026-12-15T10:00:00.500Z')).toBe(ms);
    expect(timeMs(new Date(ms))).toBe(ms);
    expect(timeMs({ toMillis: () => ms })).toBe(ms);
  });
});

describe('money and orders', () => {
  it.each([
    [1250, false, 'R1,250.00'],
    [90, true, 'R 90.00'],
    [0.5, false, 'R0.50'],
    [1234567.891, false, 'R1,234,567.89'],
  ])('formats %d', (amount, space, text) => {
    expect(formatRand(amount, space)).toBe(text);
  });

  it('adds the delivery fee to every order', () => {
    const product = {
      price: 240,
      productName: 'P',
      quantity: 2,
      isCommissionable: true,
      productID: 'p',
    };
    expect(calculateTotal([product])).toBe(570);
    expect(calculateTotal([])).toBe(90);
  });

  it('names the delivery method', () => {
    expect(deliveryMethodText('W2P')).toBe('Pargo Pick-Up Point');
    expect(deliveryMethodText('W2D')).toBe('Direct Delivery');
    expect(deliveryMethodText('anything')).toBe('Direct Delivery');
  });
});

describe('payment completion outcomes', () => {
  it.each([
    [{ paymentSucess: true, error: null, errorType: null }, ['Order Successfully Created']],
    [
      { paymentSucess: true, error: 'x', errorType: 'orderCreationError' },
      ['Order Creation Failed'],
    ],
    [
      { paymentSucess: true, error: 'x', errorType: 'pargoOrderCreationError' },
      ['Order Created Successfully'],
    ],
    [
      { paymentSucess: true, error: null, errorType: 'orderEmailError' },
      ['Order Successfully Created', 'Order Created Successfully'],
    ],
    [{ paymentSucess: false, error: 'x', errorType: 'paymentFailed' }, ['Payment Failed']],
  ])('%j gives %j', (answer, titles) => {
    expect(outcomesOf(answer).map((o) => o.title)).toEqual(titles);
  });

  it('puts the whole mail-failure explanation in the header', () => {
    const [outcome] = outcomesOf({ paymentSucess: true, error: 'x', errorType: 'orderEmailError' });
    expect(outcome.message).toBe('');
    expect(outcome.header).toMatch(/^The order has been successfully created and Pargo/);
  });
});

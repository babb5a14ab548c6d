import { Order } from '../../classes/order';
import { parseAmount } from './edit-product-quantity/stock.logic';
import { formatLongDate, groupOrders } from './orders/orders.logic';

const order = (n: number, date: Date) => new Order(date, 'u', [], String(n));

describe('order administration', () => {
  it('groups runs of the same local day, never days of different months or years', () => {
    const orders = [
      order(5, new Date(2027, 0, 1, 9)),
      order(4, new Date(2027, 0, 1, 8)),
      order(3, new Date(2026, 11, 1, 20)),
      order(2, new Date(2026, 10, 1, 20)),
      order(1, new Date(2025, 10, 1, 20)),
    ];
    const groups = groupOrders(orders);
    expect(groups.map((g) => g.orders.map((o) => o.orderNumber))).toEqual([[5, 4], [3], [2], [1]]);
    expect(groups[0].dateNumbers).toEqual({ day: 1, month: 0, year: 2027 });
    expect(groups[0].orderDate).toBe(orders[0].orderDate);
    expect(groupOrders([])).toEqual([]);
  });

  it('writes long dates in English', () => {
    expect(formatLongDate(new Date(2022, 9, 20))).toBe('Thursday, October 20, 2022');
  });
});

describe('stock amounts', () => {
  it.each([
    ['5', 5],
    [' -3 ', -3],
    ['+2', 2],
    ['0', 0],
    ['2.5', null],
    ['', null],
    ['abc', null],
    ['5e2', null],
    [null, null],
  ])('%j reads as %j', (text, amount) => {
    expect(parseAmount(text)).toBe(amount);
  });
});

import { DateNumbers, Order, OrderGroup } from '../../../classes/order';

/** The local calendar day of a date (month from 0). */
export function dateNumbers(date: Date): DateNumbers {
  return Object.assign(new DateNumbers(), {
    day: date.getDate(),
    month: date.getMonth(),
    year: date.getFullYear(),
  });
}

/** Orders in list order, grouped by runs of the same local calendar day. */
export function groupOrders(orders: readonly Order[]): OrderGroup[] {
  const groups: OrderGroup[] = [];
  for (const order of orders) {
    const day = dateNumbers(order.orderDate);
    const open = groups[groups.length - 1];
    const same =
      open &&
      open.dateNumbers.day === day.day &&
      open.dateNumbers.month === day.month &&
      open.dateNumbers.year === day.year;
    if (same) {
      open.orders.push(order);
    } else {
      groups.push(
        Object.assign(new OrderGroup(), {
          dateNumbers: day,
          orderDate: order.orderDate,
          orders: [order],
        }),
      );
    }
  }
  return groups;
}

const longDate = new Intl.DateTimeFormat('en-US', {
  weekday: 'long',
  month: 'long',
  day: 'numeric',
  year: 'numeric',
});

/** "Thursday, October 20, 2022". */
export function formatLongDate(date: Date): string {
  return longDate.format(date);
}

/** What an order's products cost (the delivery fee is not part of it here). */
export function productsTotal(order: Order): number {
  return order.orderProducts.reduce((sum, p) => sum + p.price * p.quantity, 0);
}

import type {
  DocumentData,
  FirestoreDataConverter,
  QueryDocumentSnapshot,
  Timestamp,
} from 'firebase/firestore';

/** One product of an order, as the backend stored it. */
export interface OrderProducts {
  price: number;
  productName: string;
  quantity: number;
  isCommissionable: boolean;
  productID: string;
}

/** An order read through orderConverter. */
export class Order {
  orderNumber: number;

  constructor(
    public orderDate: Date,
    public userID: string,
    public orderProducts: OrderProducts[],
    orderNumber: string,
  ) {
    this.orderNumber = parseInt(orderNumber, 10);
  }
}

/** An order as the My orders screen lists it. */
export interface FullOrder {
  orderNumber: string;
  orderDate: Date;
  products: OrderProducts[];
}

export class DateNumbers {
  day = 0;
  month = 0;
  year = 0;
}

/** The orders of one calendar day. */
export class OrderGroup {
  dateNumbers = new DateNumbers();
  orderDate = new Date();
  orders: Order[] = [];
}

export const orderConverter: FirestoreDataConverter<Order> = {
  toFirestore(order: Order): DocumentData {
    return { userID: order.userID, orderDate: order.orderDate, products: order.orderProducts };
  },
  fromFirestore(snapshot: QueryDocumentSnapshot): Order {
    const data = snapshot.data();
    return new Order(
      (data['orderDate'] as Timestamp).toDate(),
      data['userID'],
      data['products'] ?? [],
      snapshot.id,
    );
  },
};
